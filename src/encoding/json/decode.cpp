/*
 * Decodes a JSON text into a value described by a TypeInfo. The entry points make sure the text is
 * valid, then a Decoder walks it with one shared position, i_: Value picks Object, Array or
 * Literal by the first byte, and these find the real destination through Indirect and come back to
 * Value for what they contain. Errors take two ways: a returned one ends the walk, while one put
 * in saved_ lets it go on, and Finish prefers the returned one. Validity must be settled first,
 * because much of the walk reads data_[i_] without a bounds check.
 */
#include "encoding/json/decode.h"

#include <string>
#include <vector>

#include "encoding/json/base64.h"
#include "encoding/json/byte_scan.h"
#include "encoding/json/errors.h"
#include "encoding/json/fields.h"
#include "encoding/json/known_valid.h"
#include "encoding/json/number_format.h"
#include "encoding/json/quick_valid.h"
#include "encoding/json/scanner.h"
#include "encoding/json/stack_guard.h"
#include "encoding/json/string_codec.h"
#include "reflect/dynamic.h"

namespace norq::encoding::json {

namespace {

using reflect::Dynamic;
using reflect::Kind;
using reflect::TypeInfo;

// The quotes belong to the layout, so a time is parsed from the raw literal, quotes included,
// without unquoting it.
constexpr std::string_view kTimeLayout = "\"2006-01-02T15:04:05Z07:00\"";

// Where indirect lands: a type's own decoder, or a plain destination.
struct Target {
  // At most one of the two hook flags is set. With neither, v is storage of type t that the caller
  // fills by kind.
  const TypeInfo* t;
  void* v;
  bool json_hook = false;
  bool text_hook = false;
};

class Decoder {
 public:
  // canonical: data is known to be a canonical text, and so is every value
  // in it.
  Decoder(std::string_view data, const DecodeOptions& opts, bool canonical)
      : data_(data), opts_(opts), canonical_(canonical) {}

  base::Error Value(const TypeInfo* t, void* v);
  // Tells members about each member of the outermost object.
  void TellMembers(const MemberVisitor* members) { members_ = members; }
  base::Error Elements(const TypeInfo& slice, void* v, const ElementVisitor& element,
                       const MemberVisitor* members);
  // Only the returned error gets its context here; saved_ got its own when it was stored, while
  // the field path was still that of the failing value.
  base::Error Finish(base::Error err) {
    if (err) return AddContext(err);
    return saved_;
  }

 private:
  void SkipSpace() {
    while (i_ < data_.size() && IsSpace(data_[i_])) ++i_;
  }
  // The end of the string literal starting at i (data_[i] == '"').
  size_t StringEnd(size_t i) const {
    const char* p = data_.data();
    size_t n = data_.size();
    for (++i; i < n; ++i) {
      i += PlainRun<false>(p + i, p + n);
      if (i >= n) break;
      char c = p[i];
      if (c == '"') return i + 1;
      if (c == '\\') ++i;
    }
    return n;
  }
  size_t LiteralEnd(size_t i) const {
    if (data_[i] == '"') return StringEnd(i);
    size_t n = data_.size();
    while (i < n) {
      char c = data_[i];
      if (c == ',' || c == '}' || c == ']' || IsSpace(c)) break;
      ++i;
    }
    return i;
  }
  // Skips one whole value starting at i_ (after whitespace).
  void Skip();

  Target Indirect(const TypeInfo* t, void* v, bool decoding_null);
  base::Error Object(const TypeInfo* t, void* v);
  base::Error Array(const TypeInfo* t, void* v);
  base::Error Literal(std::string_view item, const TypeInfo* t, void* v, bool from_quoted);
  // raw_is_value: raw is a value of the document, so the hook may decode
  // it again without checking it.
  base::Error CallJSON(const Target& tg, std::string_view raw, bool raw_is_value = true);

  Dynamic ValueInterface();
  void* FastMapSlot(const TypeInfo* t, const TypeInfo* kt, const TypeInfo* et, void* v,
                    std::string_view key);
  Dynamic LiteralInterface(std::string_view item);

  // The first saved error wins; later ones are dropped while decoding goes on.
  void SaveError(base::Error err) {
    if (!saved_) saved_ = AddContext(std::move(err));
  }
  void SaveTypeError(std::string value, const TypeInfo& t) {
    if (saved_) return;
    auto e = std::make_shared<UnmarshalTypeError>();
    e->Value = std::move(value);
    // The error keeps a pointer to t, so the TypeInfo must outlive it.
    e->Type = &t;
    // The offset is wherever i_ stands now. For {"a":"x"} into an integer field the literal is
    // already passed, giving 8; for a container of the wrong kind the callers save before Skip, so
    // it is the opening bracket.
    e->Offset = int64_t(i_);
    saved_ = AddContext(base::Error(std::move(e)));
  }
  base::Error AddContext(base::Error err);
  base::Error InvalidStringUse(std::string_view item, const TypeInfo& t);

  std::string_view data_;
  size_t i_ = 0;
  DecodeOptions opts_;
  bool canonical_;
  base::Error saved_;
  // The struct and the path of field names being decoded, kept for AddContext. The names are views
  // into the struct plan, not copies. Object pushes a name before a field's value and restores
  // both members after it.
  const TypeInfo* ctx_struct_ = nullptr;
  std::vector<std::string_view> ctx_fields_;
  std::string scratch_;
  // Told the members of the outermost object; in_object_ is set below it.
  const MemberVisitor* members_ = nullptr;
  bool in_object_ = false;
};

// Adds the struct name and dotted field path to a type mismatch; other errors, and mismatches
// outside any struct field, pass through unchanged. Fields "a" then "b" become "a.b". The details
// go into a copy, so the error object handed in is not altered.
base::Error Decoder::AddContext(base::Error err) {
  if (ctx_struct_ == nullptr && ctx_fields_.empty()) return err;
  const auto* te = dynamic_cast<const UnmarshalTypeError*>(err.Impl());
  if (te == nullptr) return err;
  auto copy = std::make_shared<UnmarshalTypeError>(*te);
  copy->Struct = ctx_struct_ != nullptr ? ctx_struct_->Name() : "";
  std::string field;
  for (size_t k = 0; k < ctx_fields_.size(); ++k) {
    if (k > 0) field.push_back('.');
    field.append(ctx_fields_[k]);
  }
  copy->Field = std::move(field);
  return base::Error(std::move(copy));
}

base::Error Decoder::InvalidStringUse(std::string_view item, const TypeInfo& t) {
  std::string q;
  AppendQuoted(q, item, false);
  return base::New("json: invalid use of ,string struct tag, trying to unmarshal " + q + " into " +
                   t.String());
}

// Moves i_ just past one value without decoding it. Both bracket kinds share one depth counter,
// which is enough because the text is known to be well formed. Strings are jumped whole, so
// brackets inside them are not counted, and nesting costs no stack.
void Decoder::Skip() {
  SkipSpace();
  char c = data_[i_];
  if (c != '{' && c != '[') {
    i_ = LiteralEnd(i_);
    return;
  }
  int depth = 0;
  size_t n = data_.size();
  while (i_ < n) {
    char d = data_[i_];
    if (d == '"') {
      i_ = StringEnd(i_);
      continue;
    }
    ++i_;
    if (d == '{' || d == '[') {
      ++depth;
    } else if (d == '}' || d == ']') {
      if (--depth == 0) return;
    }
  }
}

// Follows pointers and interfaces from t to the place a value belongs, allocating nil pointers on
// the way. Hooks are looked for at each level before going deeper, so the outermost type that has
// one takes the value.
Target Decoder::Indirect(const TypeInfo* t, void* v, bool decoding_null) {
  while (true) {
    if (t->kind() == Kind::kInterface) {
      Dynamic& d = t->DynamicOf(v);
      // An interface already holding a non-nil pointer is decoded through that pointer instead of
      // being replaced. For null this happens only if the pointer leads to another pointer, which
      // can itself be set to nil; otherwise the interface is cleared.
      if (!d.IsNil() && d.Type()->kind() == Kind::kPointer && d.Type()->Pointee(d.Value()) &&
          (!decoding_null || d.Type()->Elem().kind() == Kind::kPointer)) {
        t = d.Type();
        v = d.Mutable();
        continue;
      }
    }
    const reflect::Methods& m = t->methods();
    if (m.unmarshal_json || t->kind() == Kind::kTime) return Target{t, v, true, false};
    // Null never reaches a text hook; it goes on to the plain handling in Literal. A JSON hook
    // does see null.
    if (!decoding_null && m.unmarshal_text) return Target{t, v, false, true};
    if (t->kind() != Kind::kPointer) return Target{t, v};
    // Null stops at the outermost pointer, so that pointer is set to nil and nothing is allocated.
    if (decoding_null) return Target{t, v};
    void* p = t->Pointee(v);
    if (p == nullptr) p = t->Allocate(v);
    t = &t->Elem();
    v = p;
  }
}

// Hands raw to the type's own decoder, or parses it here for a time without such a hook. A time is
// assigned only after a successful parse, so a bad text leaves the old one in place.
base::Error Decoder::CallJSON(const Target& tg, std::string_view raw, bool raw_is_value) {
  if (tg.t->kind() == Kind::kTime && !tg.t->methods().unmarshal_json) {
    // time.Time's own UnmarshalJSON: null is a no-op, anything else must
    // be a quoted RFC 3339 text.
    if (raw == "null") return base::Error();
    base::Time parsed;
    if (base::Error err = base::ParseTime(kTimeLayout, raw, &parsed)) return err;
    tg.t->TimeOf(tg.v) = parsed;
    return base::Error();
  }
  if (!raw_is_value) return tg.t->methods().unmarshal_json(tg.v, raw);
  // A named local, so that it lives until the hook has returned.
  KnownValid known(raw, canonical_);
  return tg.t->methods().unmarshal_json(tg.v, raw);
}

base::Error Decoder::Value(const TypeInfo* t, void* v) {
  SkipSpace();
  // A null type means the value has no destination, as for an unknown field or a surplus array
  // element: it is passed over undecoded.
  if (t == nullptr) {
    Skip();
    return base::Error();
  }
  char c = data_[i_];
  // Object and Array recurse through Value, so each container first checks the stack that is left.
  // Scalars do not nest and need no check.
  if ((c == '{' || c == '[') && StackLow()) return ErrExceededMaxDepth;
  if (c == '{') return Object(t, v);
  if (c == '[') return Array(t, v);
  size_t start = i_;
  i_ = LiteralEnd(i_);
  return Literal(data_.substr(start, i_ - start), t, v, false);
}

// Decodes the object at i_ into a struct, map, interface or hook. Any other destination saves a
// type error and skips the object, so the members around it are still decoded.
base::Error Decoder::Object(const TypeInfo* t0, void* v0) {
  Target tg = Indirect(t0, v0, false);
  if (tg.json_hook) {
    size_t start = i_;
    Skip();
    return CallJSON(tg, data_.substr(start, i_ - start));
  }
  if (tg.text_hook) {
    SaveTypeError("object", *t0);
    Skip();
    return base::Error();
  }
  const TypeInfo* t = tg.t;
  void* v = tg.v;
  if (t->kind() == Kind::kInterface) {
    t->DynamicOf(v) = ValueInterface();
    return base::Error();
  }
  const StructPlan* plan = nullptr;
  const TypeInfo* kt = nullptr;
  const TypeInfo* et = nullptr;
  if (t->kind() == Kind::kMap) {
    kt = &t->Key();
    et = &t->Elem();
    // Keys arrive as text, so a key type must be a string, an integer, or have a text hook.
    bool ok = kt->kind() == Kind::kString || reflect::IsSignedInt(kt->kind()) ||
              reflect::IsUnsignedInt(kt->kind()) || kt->methods().unmarshal_text;
    if (!ok) {
      SaveTypeError("object", *t);
      Skip();
      return base::Error();
    }
    // Only a nil map is created; an existing one keeps its entries, so the members of the text are
    // merged into it.
    if (t->IsNil(v)) t->MakeEmpty(v);
  } else if (t->kind() == Kind::kStruct) {
    plan = &PlanFor(*t);
  } else {
    SaveTypeError("object", *t);
    Skip();
    return base::Error();
  }

  // What the context is put back to after each member, so a nested struct does not leave its name
  // or fields in the errors of later siblings.
  const TypeInfo* orig_struct = ctx_struct_;
  size_t orig_depth = ctx_fields_.size();
  const bool report = members_ != nullptr && !in_object_;
  const bool outer_in_object = in_object_;
  in_object_ = true;
  ++i_;  // '{'
  std::string key_buf;
  size_t next_field = 0;
  while (true) {
    SkipSpace();
    if (data_[i_] == '}') {
      ++i_;
      break;
    }
    size_t kstart = i_;
    // The key's end, and whether it is to be unquoted (an escape, or bytes
    // that may need replacing as invalid UTF-8).
    const char* p = data_.data();
    const char* end = p + data_.size();
    size_t j = kstart + 1;
    bool plain = true;
    while (true) {
      // The run also stops at bytes from 0x80 up, which clears plain and sends the key through
      // Unquote. An escape advances by two so that an escaped quote is not taken for the end; the
      // search needs no bound because a valid text closes its strings.
      j += PlainRun<true>(p + j, end);
      if (p[j] == '"') break;
      if (p[j] == '\\') {
        j += 2;
      } else {
        ++j;
      }
      plain = false;
    }
    size_t kend = j + 1;
    i_ = kend;
    // The span without its quotes: for "ab" starting at 4, kend is 8 and the key is the 2 bytes
    // from 5.
    std::string_view key = data_.substr(kstart + 1, kend - kstart - 2);
    if (!plain) {
      Unquote(data_.substr(kstart, kend - kstart), &key_buf);
      // From here key views key_buf, which the next key with an escape or a high byte overwrites.
      key = key_buf;
    }
    SkipSpace();
    ++i_;  // ':'
    SkipSpace();
    const size_t vstart = i_;

    base::Error err;
    if (plan != nullptr) {
      // Documents mostly list the fields in the plan's order (ours and Go's
      // encoders do), so the field after the last one found is tried first;
      // names in a plan are unique, so an exact match is the field Lookup
      // would give.
      const FieldPlan* f = nullptr;
      if (next_field < plan->fields.size() && plan->fields[next_field].name == key) {
        f = &plan->fields[next_field];
      } else {
        f = plan->Lookup(key);
      }
      if (f != nullptr) {
        // After fields[2] is found, fields[3] is tried next. An unknown key leaves the guess where
        // it was.
        next_field = size_t(f - plan->fields.data()) + 1;
        void* fv = f->ReachFast(v);
        ctx_fields_.push_back(f->name);
        ctx_struct_ = t;
        // A field with the string option carries its value inside a JSON string: "12" in quotes is
        // unquoted to 12, which Literal then reads with from_quoted set. A bare null is still
        // accepted, and any other unquoted value is a saved error.
        if (f->quoted) {
          SkipSpace();
          size_t start = i_;
          Skip();
          std::string_view item = data_.substr(start, i_ - start);
          if (item == "null") {
            err = Literal(item, f->type, fv, false);
          } else if (item[0] == '"') {
            std::string inner;
            Unquote(item, &inner);
            err = Literal(inner, f->type, fv, true);
          } else {
            SaveError(base::New(
                "json: invalid use of ,string struct tag, trying to unmarshal unquoted value "
                "into " +
                f->type->String()));
          }
        } else {
          err = Value(f->type, fv);
        }
      } else {
        if (opts_.disallow_unknown_fields) {
          std::string q;
          AppendQuoted(q, key, false);
          // Saved, not returned, so the remaining members are still decoded and the first unknown
          // field is the one reported.
          SaveError(base::New("json: unknown field " + q));
        }
        err = Value(nullptr, nullptr);
      }
    } else if (void* slot = FastMapSlot(t, kt, et, v, key)) {
      // The key is valid: decode straight into a fresh value in the map.
      err = Value(et, slot);
    } else {
      // The value is read before the key is converted, so i_ ends past the member even if the key
      // turns out unusable. Nothing goes into the map until both are good.
      std::shared_ptr<void> elem = et->New();
      err = Value(et, elem.get());
      if (!err) {
        std::shared_ptr<void> kv = kt->New();
        bool have_key = true;
        // The text hook comes before the kind, so a string or integer type with its own key format
        // uses that.
        if (kt->methods().unmarshal_text) {
          err = kt->methods().unmarshal_text(kv.get(), key);
        } else if (kt->kind() == Kind::kString) {
          kt->Str(kv.get()).assign(key);
        } else if (reflect::IsSignedInt(kt->kind())) {
          int64_t n;
          int64_t probe_back;
          bool ok = ParseInt64(key, &n);
          if (ok) {
            kt->SetInt(kv.get(), n);
            // Reading the key back finds values too wide for the key type: 300 cannot come back
            // from an 8-bit integer as 300, so the entry is dropped with a type error.
            probe_back = kt->GetInt(kv.get());
            ok = probe_back == n;
          }
          if (!ok) {
            SaveTypeError("number " + std::string(key), *kt);
            have_key = false;
          }
        } else {
          uint64_t n;
          bool ok = ParseUint64(key, &n);
          if (ok) {
            kt->SetUint(kv.get(), n);
            ok = kt->GetUint(kv.get()) == n;
          }
          if (!ok) {
            SaveTypeError("number " + std::string(key), *kt);
            have_key = false;
          }
        }
        if (!err && have_key) {
          void* slot = t->MapInsert(v, kv.get());
          et->Copy(slot, elem.get());
        }
      }
    }
    // The context is left as it stands on this path, because Finish still has to add the failing
    // field's path to the returned error.
    if (err) return err;
    // Reached for each member that did not end the decoding, repeated keys and saved errors
    // included. The key may be a view of key_buf, so a visitor that keeps it must copy it.
    if (report) (*members_)(key, data_.substr(vstart, i_ - vstart));
    ctx_fields_.resize(orig_depth);
    ctx_struct_ = orig_struct;
    SkipSpace();
    if (data_[i_] == ',') {
      ++i_;
      continue;
    }
    ++i_;  // '}'
    break;
  }
  in_object_ = outer_in_object;
  return base::Error();
}

// Decodes the elements of an array one at a time into the same v and calls element after each with
// its error and raw text. One element's failure does not stop the rest. Nothing here resets v
// between elements, so what one leaves behind is there when the next is decoded.
base::Error Decoder::Elements(const TypeInfo& slice, void* v, const ElementVisitor& element,
                              const MemberVisitor* members) {
  SkipSpace();
  if (data_[i_] != '[') {
    // What a slice makes of it: nothing for null, else the type error.
    std::shared_ptr<void> whole = slice.New();
    return Finish(Value(&slice, whole.get()));
  }
  members_ = members;
  const TypeInfo& et = slice.Elem();
  ++i_;  // '['
  SkipSpace();
  if (data_[i_] == ']') return base::Error();
  while (true) {
    SkipSpace();
    const size_t start = i_;
    base::Error stopped = Value(&et, v);
    if (stopped) {
      // A failure that ends a decoding leaves the rest of the element unread.
      i_ = start;
      Skip();
    }
    // Finish has to run before the resets below, since it reads both saved_ and the field context.
    base::Error err = Finish(std::move(stopped));
    saved_ = base::Error();
    ctx_struct_ = nullptr;
    ctx_fields_.clear();
    // Object returns early on a hard error without restoring this flag; left set, it would silence
    // the member visitor for the elements that follow.
    in_object_ = false;
    element(std::move(err), data_.substr(start, i_ - start));
    SkipSpace();
    if (data_[i_] == ',') {
      ++i_;
      continue;
    }
    return base::Error();
  }
}

// Decodes the array at i_ into a slice, fixed array, byte string, interface or hook. Elements
// already present are decoded over in place, not cleared first, so their old contents can show
// through where the text gives no new value.
base::Error Decoder::Array(const TypeInfo* t0, void* v0) {
  Target tg = Indirect(t0, v0, false);
  if (tg.json_hook) {
    size_t start = i_;
    Skip();
    return CallJSON(tg, data_.substr(start, i_ - start));
  }
  if (tg.text_hook) {
    SaveTypeError("array", *t0);
    Skip();
    return base::Error();
  }
  const TypeInfo* t = tg.t;
  void* v = tg.v;
  Kind k = t->kind();
  if (k == Kind::kInterface) {
    t->DynamicOf(v) = ValueInterface();
    return base::Error();
  }
  if (k == Kind::kBytes) {
    // []byte is a slice of uint8 in Go, so a list of numbers fills it.
    reflect::Slice<uint8_t> tmp;
    // i_ still stands on '[', so the same method can run again with a slice as destination. The
    // bytes are copied over only when no error is returned; a bad element that merely saved an
    // error does not prevent that.
    base::Error err = Array(&reflect::TypeOf<reflect::Slice<uint8_t>>(), &tmp);
    if (!err) {
      reflect::Bytes& b = t->BytesOf(v);
      b.Assign(std::string_view(reinterpret_cast<const char*>(tmp.data()), tmp.size()));
    }
    return err;
  }
  if (k != Kind::kSlice && k != Kind::kArray) {
    SaveTypeError("array", *t);
    Skip();
    return base::Error();
  }
  const TypeInfo& et = t->Elem();
  size_t len = k == Kind::kSlice ? t->Len(v) : t->ArrayLen();
  ++i_;  // '['
  size_t i = 0;
  SkipSpace();
  if (data_[i_] == ']') {
    ++i_;
  } else {
    while (true) {
      if (k == Kind::kSlice && i >= len) {
        t->Resize(v, i + 1);
        len = i + 1;
      }
      // Elements beyond a fixed array's length are read and dropped: [1,2,3] into an array of two
      // skips the 3.
      base::Error err = i < len ? Value(&et, t->Index(v, i)) : Value(nullptr, nullptr);
      if (err) return err;
      ++i;
      SkipSpace();
      if (data_[i_] == ',') {
        ++i_;
        continue;
      }
      ++i_;  // ']'
      break;
    }
  }
  // A shorter text zeroes the rest of a fixed array but cuts a slice: [1] into a slice of three
  // leaves length 1.
  if (i < len) {
    if (k == Kind::kArray) {
      std::shared_ptr<void> zero = et.New();
      for (; i < len; ++i) et.Copy(t->Index(v, i), zero.get());
    } else {
      t->Resize(v, i);
    }
  }
  // Makes [] an empty slice, distinct from the nil that null gives.
  if (i == 0 && k == Kind::kSlice) t->MakeEmpty(v);
  return base::Error();
}

// Stores one scalar. item is its raw text, or, with from_quoted, what was inside the quotes of a
// string-option field. That inner text was not checked with the document, so the branches below
// test it before using it.
base::Error Decoder::Literal(std::string_view item, const TypeInfo* t0, void* v0,
                             bool from_quoted) {
  // Only a quoted field holding "" gets here, since no value of a valid text is empty.
  if (item.empty()) {
    SaveError(InvalidStringUse(item, *t0));
    return base::Error();
  }
  // One letter is enough for a document value. A quoted text such as "nope" is also treated as
  // null while the destination is sought, and is turned down further on.
  bool is_null = item[0] == 'n';
  Target tg = Indirect(t0, v0, is_null);
  // A quoted item is the text inside the quotes, no value of the document.
  if (tg.json_hook) return CallJSON(tg, item, !from_quoted);
  if (tg.text_hook) {
    // A text hook takes strings only; other literals save an error naming the JSON kind found.
    if (item[0] != '"') {
      if (from_quoted) {
        SaveError(InvalidStringUse(item, *t0));
        return base::Error();
      }
      std::string val = "number";
      if (item[0] == 'n') val = "null";
      if (item[0] == 't' || item[0] == 'f') val = "bool";
      SaveTypeError(val, *t0);
      return base::Error();
    }
    Unquote(item, &scratch_);
    return tg.t->methods().unmarshal_text(tg.v, scratch_);
  }
  const TypeInfo* t = tg.t;
  void* v = tg.v;
  Kind k = t->kind();
  char c = item[0];
  switch (c) {
    case 'n':
      if (from_quoted && item != "null") {
        SaveError(InvalidStringUse(item, *t));
        break;
      }
      // Null clears the kinds that have a nil and leaves other destinations untouched, without an
      // error.
      switch (k) {
        case Kind::kInterface:
        case Kind::kPointer:
        case Kind::kMap:
        case Kind::kSlice:
        case Kind::kBytes:
          t->SetNil(v);
          break;
        default:
          break;
      }
      break;
    case 't':
    case 'f': {
      bool value = c == 't';
      if (from_quoted && item != "true" && item != "false") {
        SaveError(InvalidStringUse(item, *t));
        break;
      }
      if (k == Kind::kBool) {
        t->SetBool(v, value);
      } else if (k == Kind::kInterface) {
        t->DynamicOf(v) = Dynamic::Of<bool>(value);
      } else if (from_quoted) {
        SaveError(InvalidStringUse(item, *t));
      } else {
        SaveTypeError("bool", *t);
      }
      break;
    }
    case '"': {
      if (from_quoted && (item.size() < 2 || item.back() != '"' || !Valid(item))) {
        return InvalidStringUse(item, *t);
      }
      switch (k) {
        case Kind::kString:
          // Number is a string kind recognised by its TypeInfo's address. It takes a quoted text
          // too, but only if the contents form a valid number.
          if (t == &reflect::TypeOf<reflect::Number>()) {
            Unquote(item, &scratch_);
            if (!IsValidNumber(scratch_)) {
              std::string q;
              AppendQuoted(q, item, false);
              return base::New("json: invalid number literal, trying to unmarshal " + q +
                               " into Number");
            }
            t->Str(v) = scratch_;
          } else {
            Unquote(item, &t->Str(v));
          }
          break;
        case Kind::kBytes: {
          Unquote(item, &scratch_);
          std::string decoded;
          // Decoded into a local first, so bad base64 leaves the destination as it was.
          if (base::Error err = DecodeBase64(scratch_, &decoded)) {
            SaveError(err);
            break;
          }
          t->BytesOf(v) = reflect::Bytes(std::move(decoded));
          break;
        }
        case Kind::kInterface: {
          std::string s;
          Unquote(item, &s);
          t->DynamicOf(v) = Dynamic::Of(std::move(s));
          break;
        }
        default:
          SaveTypeError("string", *t);
      }
      break;
    }
    default: {
      // Other first bytes can only come from a quoted text, as a valid document has no such
      // literal.
      if (c != '-' && (c < '0' || c > '9')) return InvalidStringUse(item, *t);
      if (from_quoted && !IsValidNumber(item)) return InvalidStringUse(item, *t);
      switch (k) {
        case Kind::kInterface:
          t->DynamicOf(v) = LiteralInterface(item);
          break;
        case Kind::kInt:
        case Kind::kInt8:
        case Kind::kInt16:
        case Kind::kInt32:
        case Kind::kInt64: {
          int64_t n;
          bool ok = ParseInt64(item, &n) || (opts_.truncate_fractions && TruncateToInt64(item, &n));
          if (ok) {
            int bits = k == Kind::kInt8 ? 8 : k == Kind::kInt16 ? 16 : k == Kind::kInt32 ? 32 : 64;
            // For 8 bits lim is 128, so -128 to 127 pass and 128 is a type error. At 64 bits a
            // successful parse is already in range, and negating the limit would overflow.
            if (bits < 64) {
              int64_t lim = int64_t(1) << (bits - 1);
              ok = n >= -lim && n < lim;
            }
          }
          if (!ok) {
            SaveTypeError("number " + std::string(item), *t);
            break;
          }
          t->SetInt(v, n);
          break;
        }
        case Kind::kUint:
        case Kind::kUint8:
        case Kind::kUint16:
        case Kind::kUint32:
        case Kind::kUint64:
        case Kind::kUintptr: {
          uint64_t n;
          bool ok =
              ParseUint64(item, &n) || (opts_.truncate_fractions && TruncateToUint64(item, &n));
          if (ok) {
            int bits = k == Kind::kUint8    ? 8
                       : k == Kind::kUint16 ? 16
                       : k == Kind::kUint32 ? 32
                                            : 64;
            // 64 is left out because shifting a 64-bit value by 64 is undefined. For 8 bits the
            // limit is 256, so 255 is the largest accepted.
            if (bits < 64) ok = n < (uint64_t(1) << bits);
          }
          if (!ok) {
            SaveTypeError("number " + std::string(item), *t);
            break;
          }
          t->SetUint(v, n);
          break;
        }
        case Kind::kFloat32:
        case Kind::kFloat64: {
          double f;
          if (!ParseFloat(item, k == Kind::kFloat32 ? 32 : 64, &f)) {
            SaveTypeError("number " + std::string(item), *t);
            break;
          }
          t->SetFloat(v, f);
          break;
        }
        default:
          if (k == Kind::kString && t == &reflect::TypeOf<reflect::Number>()) {
            // The digits are kept as written, with no pass through a float that could round them.
            t->Str(v).assign(item);
            break;
          }
          // A quoted number for a non-numeric field ends the decoding, while a bare one only saves
          // a type error.
          if (from_quoted) return InvalidStringUse(item, *t);
          SaveTypeError("number", *t);
      }
    }
  }
  return base::Error();
}

// For string-kind keys (the common case) the map entry can be made before
// its value is read, since the key cannot fail; Go stores a fresh value, so
// an existing entry is reset first.
void* Decoder::FastMapSlot(const TypeInfo* t, const TypeInfo* kt, const TypeInfo* et, void* v,
                           std::string_view key) {
  // A null result sends the caller to the slower path, which converts the key after reading the
  // value.
  if (kt->kind() != Kind::kString || kt->methods().unmarshal_text) return nullptr;
  void* slot;
  if (kt == &reflect::TypeOf<std::string>()) {
    std::string k(key);
    slot = t->MapInsert(v, &k);
  } else {
    std::shared_ptr<void> kv = kt->New();
    kt->Str(kv.get()).assign(key);
    slot = t->MapInsert(v, kv.get());
  }
  // The slot holds a live object, either new or from an earlier equal key, so it is destroyed
  // before a fresh one is built in the same storage. If its value then fails, the entry stays in
  // the map.
  et->ops().destroy(slot);
  et->ops().construct(slot);
  return slot;
}

Dynamic Decoder::LiteralInterface(std::string_view item) {
  switch (item[0]) {
    case 'n':
      return Dynamic();
    case 't':
      return Dynamic::Of<bool>(true);
    case 'f':
      return Dynamic::Of<bool>(false);
    case '"': {
      std::string s;
      Unquote(item, &s);
      return Dynamic::Of(std::move(s));
    }
    default:
      // Keeps the number's text instead of turning it into a double.
      if (opts_.use_number) return Dynamic::Of(reflect::Number(std::string(item)));
      double f;
      if (!ParseFloat(item, 64, &f)) {
        // A number beyond a double, such as 1e400, saves the error and stands as 0, so the rest of
        // the tree is still built.
        SaveTypeError("number " + std::string(item), reflect::TypeOf<double>());
        return Dynamic::Of<double>(0);
      }
      return Dynamic::Of<double>(f);
  }
}

// Builds the tree without recursion, so nesting depth never threatens the
// stack: open holds the containers being filled, innermost last. Their
// storage is shared and heap-held, so pointers to them stay valid while
// the handles that own them move.
Dynamic Decoder::ValueInterface() {
  struct Open {
    Dynamic::List* list;
    Dynamic::Object* object;
  };
  std::vector<Open> open;
  Dynamic root;
  Dynamic* slot = &root;
  std::string key;
  // Gives the place for the next value of the innermost container, reading the key and colon first
  // if that is an object. A list pointer is good only until the next append, which may move the
  // items; it is filled before that.
  auto next_slot = [&]() -> Dynamic* {
    Open& top = open.back();
    if (top.list != nullptr) {
      top.list->emplace_back();
      return &top.list->Items().back();
    }
    SkipSpace();
    size_t kend = StringEnd(i_);
    Unquote(data_.substr(i_, kend - i_), &key);
    i_ = kend;
    SkipSpace();
    ++i_;  // ':'
    // A repeated key yields the entry already there, so the later value replaces the earlier.
    return &(*top.object)[key];
  };
  while (true) {
    SkipSpace();
    char c = data_[i_];
    if (c == '[' || c == '{') {
      ++i_;
      Open o{nullptr, nullptr};
      if (c == '[') {
        *slot = Dynamic::Of(Dynamic::List::Empty());
        // Taken after the assignment, so it points into the container stored in the tree.
        o.list = slot->MutableAs<Dynamic::List>();
      } else {
        *slot = Dynamic::Of(Dynamic::Object::Empty());
        o.object = slot->MutableAs<Dynamic::Object>();
      }
      open.push_back(o);
      SkipSpace();
      // Either bracket will do as a test for emptiness, because a valid text closes with the
      // matching one.
      if (data_[i_] != ']' && data_[i_] != '}') {
        slot = next_slot();
        continue;
      }
      ++i_;
      open.pop_back();
    } else {
      size_t start = i_;
      i_ = LiteralEnd(i_);
      *slot = LiteralInterface(data_.substr(start, i_ - start));
    }
    // Close the containers that end here, then fill the next slot.
    while (!open.empty()) {
      SkipSpace();
      char d = data_[i_++];
      if (d == ',') break;
      open.pop_back();
    }
    if (open.empty()) return root;
    slot = next_slot();
  }
}

}  // namespace

base::Error UnmarshalValue(std::string_view data, const TypeInfo& t, void* v,
                           const DecodeOptions& opts) {
  if (v == nullptr) return base::Error::From<InvalidUnmarshalError>();
  // A text already known valid is not scanned again, and the quick check comes before the full
  // one. Its refusal is not final: Validate decides, and supplies the error.
  if (!KnownValid::Holds(data) && !QuickValid(data)) {
    if (base::Error err = Validate(data)) return err;
  }
  Decoder d(data, opts, KnownValid::HoldsCanonical(data));
  return d.Finish(d.Value(&t, v));
}

base::Error UnmarshalValueMembers(std::string_view data, const TypeInfo& t, void* v,
                                  const MemberVisitor& members, const DecodeOptions& opts) {
  if (v == nullptr) return base::Error::From<InvalidUnmarshalError>();
  if (!KnownValid::Holds(data) && !QuickValid(data)) {
    if (base::Error err = Validate(data)) return err;
  }
  Decoder d(data, opts, KnownValid::HoldsCanonical(data));
  // The decoder keeps only this pointer, so the visitor must live until Value returns, as the
  // caller's reference does here.
  d.TellMembers(&members);
  return d.Finish(d.Value(&t, v));
}

base::Error UnmarshalElements(std::string_view data, const TypeInfo& slice, void* v,
                              const ElementVisitor& element, const MemberVisitor* members,
                              const DecodeOptions& opts) {
  if (v == nullptr) return base::Error::From<InvalidUnmarshalError>();
  if (!KnownValid::Holds(data) && !QuickValid(data)) {
    if (base::Error err = Validate(data)) return err;
  }
  Decoder d(data, opts, KnownValid::HoldsCanonical(data));
  // Not wrapped in Finish, because Elements already finishes each element on its own and clears
  // the state after it.
  return d.Elements(slice, v, element, members);
}

}  // namespace norq::encoding::json
