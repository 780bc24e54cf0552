// Values printed in GraphQL syntax and converted to JSON.
#include "ast/document.h"
#include "ast/literals.h"
#include "encoding/json/stack_guard.h"

namespace norq::ast {

namespace {

const base::Error errPrintTooDeep = base::New("value nested too deeply to print");
const base::Error errJSONTooDeep = base::New("value nested too deeply to convert to JSON");

// Whether a list or an object nests too deeply to descend into it.
bool ValueTooDeep(const ast::Value& value) {
  // The kind is tested first, so a scalar, which needs no further descent, is still written when
  // the stack is low.
  return (value.Kind == ValueKindList || value.Kind == ValueKindObject) &&
         encoding::json::StackLow();
}

}  // namespace

// Recurses through lists and objects and writes text as stored, without escaping. Separators are a
// bare comma between items and a colon with a space after a field name, as in {a: 1,b: true}. When
// an error is returned, what was written before it stays in the writer.
base::Error Document::PrintValue(const ast::Value& value, Writer& w) const {
  if (ValueTooDeep(value)) return errPrintTooDeep;
  switch (value.Kind) {
    case ValueKindString: {
      const ast::StringValue& s = StringValues.at(value.Ref);
      std::string_view quote = s.BlockString ? "\"\"\"" : "\"";
      w.Write(quote);
      if (base::Error err = w.Write(Bytes(s.Content))) return err;
      return w.Write(quote);
    }
    case ValueKindBoolean:
      return w.Write(BooleanValues.at(value.Ref) ? literal::TRUE_ : literal::FALSE_);
    case ValueKindInteger: {
      const ast::IntValue& v = IntValues.at(value.Ref);
      // Raw is written without change, so the sign comes from Negative: raw 42 with the flag set
      // prints as -42.
      if (v.Negative) w.Write(literal::SUB);
      return w.Write(Bytes(v.Raw));
    }
    case ValueKindFloat: {
      const ast::FloatValue& v = FloatValues.at(value.Ref);
      if (v.Negative) w.Write(literal::SUB);
      return w.Write(Bytes(v.Raw));
    }
    case ValueKindVariable:
      w.Write(literal::DOLLAR);
      return w.Write(VariableValueNameBytes(value.Ref));
    case ValueKindNull:
      return w.Write(literal::NULL_);
    case ValueKindList: {
      w.Write(literal::LBRACK);
      const RefList& refs = ListValues.at(value.Ref).Refs;
      for (size_t i = 0; i < refs.size(); i++) {
        // A list holds refs into Values, so each item takes one more lookup than an object field,
        // whose value sits inside the field record.
        if (base::Error err = PrintValue(Values.at(refs[i]), w)) return err;
        if (i + 1 < refs.size()) w.Write(literal::COMMA);
      }
      return w.Write(literal::RBRACK);
    }
    case ValueKindObject: {
      w.Write(literal::LBRACE);
      const RefList& refs = ObjectValues.at(value.Ref).Refs;
      for (size_t i = 0; i < refs.size(); i++) {
        const ast::ObjectField& f = ObjectFields.at(refs[i]);
        if (base::Error err = w.Write(Bytes(f.Name))) return err;
        if (base::Error err = w.Write(literal::COLON)) return err;
        if (base::Error err = w.Write(literal::SPACE)) return err;
        if (base::Error err = PrintValue(f.Value, w)) return err;
        if (i + 1 < refs.size()) {
          if (base::Error err = w.Write(literal::COMMA)) return err;
        }
      }
      return w.Write(literal::RBRACE);
    }
    case ValueKindEnum:
      return w.Write(EnumValueNameBytes(value.Ref));
    // An unknown kind, such as that of a default Value, writes nothing and is no error, whereas
    // AppendJSON fails on it.
    default:
      return {};
  }
}

// Appends to the text already in buf: printing 7 into "x=" gives "x=7". On failure the part
// printed so far is returned along with the error.
std::pair<std::string, base::Error> Document::PrintValueBytes(const ast::Value& value,
                                                              std::string buf) const {
  // Reserves only when there is less room, so a caller's larger buffer is reused as it is.
  if (buf.capacity() < 24) buf.reserve(24);
  BufferWriter w(&buf);
  base::Error err = PrintValue(value, w);
  return {std::move(buf), err};
}

namespace {

// Appends to out while recursing and leaves a partial text there on failure, which ValueToJSON
// throws away. Enum names become JSON strings, and a block string becomes an ordinary one.
base::Error AppendJSON(const Document& doc, const ast::Value& value, std::string& out) {
  if (ValueTooDeep(value)) return errJSONTooDeep;
  switch (value.Kind) {
    case ValueKindString:
      // Escaped, since a string value's content (a block string's above
      // all) may hold quotes, backslashes and line breaks.
      out += '"';
      AppendJSONStringContent(out, doc.StringValueContentBytes(value.Ref));
      out += '"';
      return {};
    case ValueKindBoolean:
      // The ref itself is the truth value here, 0 for false, with no lookup in BooleanValues.
      out += value.Ref != 0 ? literal::TRUE_ : literal::FALSE_;
      return {};
    case ValueKindInteger:
      // The sign is kept apart from the raw text, as in PrintValue, and has to be added first.
      if (doc.IntValueIsNegative(value.Ref)) out += literal::SUB;
      out += doc.IntValueRaw(value.Ref);
      return {};
    case ValueKindFloat:
      if (doc.FloatValueIsNegative(value.Ref)) out += literal::SUB;
      out += doc.FloatValueRaw(value.Ref);
      return {};
    case ValueKindNull:
      out += literal::NULL_;
      return {};
    case ValueKindList: {
      out += '[';
      const RefList& refs = doc.ListValues.at(value.Ref).Refs;
      for (size_t i = 0; i < refs.size(); i++) {
        if (i > 0) out += ',';
        // An error in a nested item ends the whole conversion, so one variable deep inside a list
        // makes the list fail.
        if (base::Error err = AppendJSON(doc, doc.Values.at(refs[i]), out)) return err;
      }
      out += ']';
      return {};
    }
    case ValueKindObject: {
      out += '{';
      const RefList& refs = doc.ObjectValues.at(value.Ref).Refs;
      for (size_t i = 0; i < refs.size(); i++) {
        if (i > 0) out += ',';
        out += '"';
        // Field names go through the same escaping as string contents, so the key stays a valid
        // JSON string.
        AppendJSONStringContent(out, doc.ObjectFieldNameBytes(refs[i]));
        out += "\":";
        if (base::Error err = AppendJSON(doc, doc.ObjectFields.at(refs[i]).Value, out)) {
          return err;
        }
      }
      out += '}';
      return {};
    }
    case ValueKindEnum:
      out += '"';
      AppendJSONStringContent(out, doc.EnumValueNameBytes(value.Ref));
      out += '"';
      return {};
    // Variables end up here too, as they have no JSON form without a value to put in their place.
    default:
      return base::New("ValueToJSON: not implemented for kind: " + String(value.Kind));
  }
}

}  // namespace

// Gives either the complete text or an empty one with the error: for [1,$x] the "[1," already
// built is dropped.
std::pair<std::string, base::Error> Document::ValueToJSON(const ast::Value& value) const {
  std::string out;
  if (base::Error err = AppendJSON(*this, value, out)) return {std::string(), err};
  return {std::move(out), {}};
}

}  // namespace norq::ast
