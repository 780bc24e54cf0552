/*
 * Runs the walker over small documents built in memory and checks which callbacks it makes, in
 * which order, and what context they see. A LogVisitor records each callback as a text line, and
 * its hook lets a test call SkipNode, Stop, Defer and the like from inside a callback. Most tests
 * take their schema, query and registered log from Fixture, set the hook, call Walk, and then
 * compare the reduced log or the report. The hook has to be in place before Walk, because it acts
 * while the walk is running.
 */
#include "astvisitor/walker.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "astvisitor/testing_documents.h"

namespace norq::astvisitor {
namespace {

using testing::F;
using testing::I;
using testing::LogVisitor;
using testing::OperationBuilder;
using testing::S;

// The callback and name of each line, without indentation and context.
std::vector<std::string> Events(const LogVisitor& log) {
  // Keeps the text from the first non-blank character up to " path=". A line without that marker
  // is kept whole, since find then returns npos. Document callbacks have no name, so they come out
  // with a trailing blank, as in "EnterDocument ", and expected values must include it.
  std::vector<std::string> out;
  for (const std::string& line : log.lines) {
    std::string s = line.substr(line.find_first_not_of(' '));
    out.push_back(s.substr(0, s.find(" path=")));
  }
  return out;
}

// Matches the whole entry, callback and name together, so "EnterField id" is not found by
// "EnterField" alone.
bool Has(const std::vector<std::string>& events, const std::string& e) {
  return std::find(events.begin(), events.end(), e) != events.end();
}

int Count(const std::vector<std::string>& events, const std::string& e) {
  return static_cast<int>(std::count(events.begin(), events.end(), e));
}

// A schema and a query { user(id: 1) @include(if: true) { id name } }.
struct Fixture {
  // The log keeps pointers to the three members above it, and the walker is given a pointer to the
  // log. A fixture therefore has to stay where it was built; the deleted copy constructor of
  // Walker keeps it from being copied or moved.
  ast::Document schema;
  ast::Document op;
  Walker walker;
  LogVisitor log{&walker, &op, &schema};
  ast::Report report;
  // Ref of the outer field, which hooks compare with to tell it from id and name.
  int64_t user = 0;

  // The outer field can be given another name, so that a test can query a field the schema does
  // not define.
  explicit Fixture(std::string_view fieldName = "user") {
    testing::BuildSchema(schema);
    OperationBuilder b{op};
    int64_t arg = op.ImportArgument(
        "id", ast::Value{ast::ValueKindInteger, op.ImportIntValue("1", false), {}});
    int64_t include = op.ImportDirective(
        "include", {op.ImportArgument("if", ast::Value{ast::ValueKindBoolean, 1, {}})});
    // Nodes are built from the inside out, because a parent takes the refs of its children. Braced
    // lists are evaluated left to right, so id is created before name.
    user = b.Field(fieldName, "", {arg}, b.Set({F(b.Field("id")), F(b.Field("name"))}), {include});
    b.Operation(ast::OperationTypeQuery, "", b.Set({F(user)}));
    walker.RegisterAllNodesVisitor(&log);
  }
  void Walk() { walker.Walk(&op, &schema, &report); }
};

TEST(WalkerTest, WithoutDocument) {
  Fixture fx;
  ast::Report report;
  // The missing document is reported before any visitor is called, which is why the log stays
  // empty.
  fx.walker.Walk(nullptr, &fx.schema, &report);
  ASSERT_EQ(report.InternalErrors.size(), 1u);
  EXPECT_TRUE(report.InternalErrors[0] == ErrDocumentMustNotBeNil);
  EXPECT_TRUE(fx.log.lines.empty());
}

TEST(WalkerTest, WithoutReportUsesItsOwn) {
  Fixture fx;
  fx.walker.Walk(nullptr, nullptr, nullptr);
  ASSERT_NE(fx.walker.Report, nullptr);
  // Both documents are missing, yet just one error is recorded: the walk gives up at the first
  // problem. The report stays readable through the walker after Walk returns.
  EXPECT_EQ(fx.walker.Report->InternalErrors.size(), 1u);
}

TEST(WalkerTest, ErrorsOutsideAWalkGoToAReportOfItsOwn) {
  Walker walker;
  walker.StopWithExternalErr(ast::ExternalError{"early", {}, {}});
  ASSERT_NE(walker.Report, nullptr);
  EXPECT_EQ(walker.Report->Error(), "external: early, locations: [], path: []");
}

TEST(WalkerTest, ExecutableDocumentWithoutDefinition) {
  Fixture fx;
  fx.walker.Walk(&fx.op, nullptr, &fx.report);
  // The missing schema is noticed only after the document has been entered. The walk then ends at
  // once, so there is no LeaveDocument to match the EnterDocument.
  EXPECT_EQ(Events(fx.log), (std::vector<std::string>{"EnterDocument "}));
  ASSERT_EQ(fx.report.InternalErrors.size(), 1u);
  EXPECT_TRUE(fx.report.InternalErrors[0] == ErrDefinitionMustNotBeNil);
}

TEST(WalkerTest, EmptyDocumentAndNothingRegistered) {
  ast::Document empty;
  Walker walker;
  LogVisitor log(&walker, &empty, &empty);
  walker.RegisterAllNodesVisitor(&log);
  // No root node asks for the schema here, so the null definition is not an error.
  walker.Walk(&empty, nullptr, nullptr);
  EXPECT_EQ(Events(log), (std::vector<std::string>{"EnterDocument ", "LeaveDocument "}));

  Fixture fx;
  Walker bare;
  // Registering null must be harmless, both for a whole group of callbacks and for a single one:
  // the walk still goes through the full query without an error.
  bare.RegisterAllNodesVisitor(nullptr);
  bare.RegisterEnterFieldVisitor(nullptr);
  bare.Walk(&fx.op, &fx.schema, &fx.report);
  EXPECT_FALSE(fx.report.HasErrors());
}

TEST(WalkerTest, StrayRootNodesArePassedOver) {
  Fixture fx;
  // A field is not a valid root node. It refers to the real user field, so a walker that followed
  // it would enter that field twice; the count of one shows that it is reached only through the
  // selection set.
  fx.op.RootNodes.push_back(ast::Node{ast::NodeKindField, fx.user});
  fx.Walk();
  EXPECT_EQ(Count(Events(fx.log), "EnterField user"), 1);
  EXPECT_EQ(Events(fx.log).back(), "LeaveDocument ");
}

TEST(WalkerTest, SkipNodeInEnterField) {
  Fixture fx;
  int64_t depthAfter = -1;
  fx.log.hook = [&](const std::string& event, int64_t) {
    // Comparing CurrentRef instead of the hook's ref also checks that the current node is set
    // before its enter visitors run.
    if (event == "EnterField" && fx.walker.CurrentRef == fx.user) fx.walker.SkipNode();
    if (event == "LeaveSelectionSet") depthAfter = fx.walker.Depth;
  };
  fx.Walk();
  std::vector<std::string> events = Events(fx.log);
  EXPECT_FALSE(Has(events, "EnterArgument id"));
  EXPECT_FALSE(Has(events, "EnterDirective include"));
  EXPECT_FALSE(Has(events, "LeaveField user"));
  EXPECT_FALSE(Has(events, "EnterField id"));
  // The skipped field's own selection set is never walked, so the only LeaveSelectionSet comes
  // from the operation's set, which lies at depth 2. The field was entered at depth 3; a skip that
  // forgot to step back would show 3 here.
  EXPECT_EQ(depthAfter, 2);
  EXPECT_EQ(events.back(), "LeaveDocument ");
}

TEST(WalkerTest, SkipNodeInFirstLeaveVisitor) {
  Fixture fx;
  LogVisitor second(&fx.walker, &fx.op, &fx.schema);
  // The fixture's log was registered first, so it runs before second. Its skip on leaving user
  // withholds that one callback from second, while the later visitor still hears about the inner
  // fields.
  fx.walker.RegisterFieldVisitor(&second);
  fx.log.hook = [&](const std::string& event, int64_t ref) {
    if (event == "LeaveField" && ref == fx.user) fx.walker.SkipNode();
  };
  fx.Walk();
  EXPECT_TRUE(Has(Events(second), "EnterField user"));
  EXPECT_FALSE(Has(Events(second), "LeaveField user"));
  EXPECT_TRUE(Has(Events(second), "LeaveField id"));
  EXPECT_EQ(Events(fx.log).back(), "LeaveDocument ");
}

TEST(WalkerTest, SkipNodeInEnterDocument) {
  Fixture fx;
  fx.log.hook = [&](const std::string& event, int64_t) {
    if (event == "EnterDocument") fx.walker.SkipNode();
  };
  fx.Walk();
  // Skipping the document drops everything below it and its leave callback too.
  EXPECT_EQ(Events(fx.log), (std::vector<std::string>{"EnterDocument "}));
}

TEST(WalkerTest, RevisitNodeCallsTheSameVisitorAgain) {
  Fixture fx;
  LogVisitor second(&fx.walker, &fx.op, &fx.schema);
  fx.walker.RegisterEnterFieldVisitor(&second);
  bool once = false;
  fx.log.hook = [&](const std::string& event, int64_t ref) {
    if (event == "EnterField" && ref == fx.user && !once) {
      // The revisit calls this hook again for the same field. Without the flag it would ask for
      // another revisit each time and the walk would not end.
      once = true;
      fx.walker.RevisitNode();
    }
  };
  fx.Walk();
  EXPECT_EQ(Count(Events(fx.log), "EnterField user"), 2);
  // Only the visitor that asked is repeated, before the next one gets its turn: the log sees user
  // twice, second sees it once.
  EXPECT_EQ(Count(Events(second), "EnterField user"), 1);
}

TEST(WalkerTest, StopInEnterArgumentOfADirective) {
  Fixture fx;
  fx.log.hook = [&](const std::string& event, int64_t) {
    // The field's own argument id is entered first and raises the same event, so the ancestor kind
    // is what singles out the argument of the directive.
    if (event == "EnterArgument" && fx.walker.Ancestor().Kind == ast::NodeKindDirective) {
      fx.walker.Stop();
    }
  };
  fx.Walk();
  // Stop takes effect immediately: not even the matching LeaveArgument follows. Unlike the
  // StopWith functions it adds nothing to the report.
  EXPECT_EQ(Events(fx.log).back(), "EnterArgument if");
  EXPECT_FALSE(fx.report.HasErrors());
}

TEST(WalkerTest, StopWithExternalErrCarriesThePath) {
  ast::Document schema;
  testing::BuildSchema(schema);
  ast::Document op;
  OperationBuilder b{op};
  int64_t upper = op.ImportArgument("upper", ast::Value{ast::ValueKindBoolean, 1, {}});
  int64_t inner = b.Field("name", "n", {upper});
  int64_t outer = b.Field("user", "u", {}, b.Set({F(inner)}));
  b.Operation(ast::OperationTypeQuery, "", b.Set({F(outer)}));
  Walker walker;
  LogVisitor log(&walker, &op, &schema);
  walker.RegisterAllNodesVisitor(&log);
  log.hook = [&](const std::string& event, int64_t) {
    if (event == "EnterArgument") {
      // The error is passed with an empty path and two locations. The walker fills in the path and
      // keeps the locations.
      walker.StopWithExternalErr(ast::ExternalError{"bad", {}, {{1, 2}, {3, 4}}});
    }
  };
  ast::Report report;
  walker.Walk(&op, &schema, &report);
  ASSERT_EQ(report.ExternalErrors.size(), 1u);
  EXPECT_EQ(report.ExternalErrors[0].Message, "bad");
  EXPECT_EQ(report.ExternalErrors[0].Locations.size(), 2u);
  // The path is made of aliases where fields have them: u and n, not user and name.
  EXPECT_EQ(report.ExternalErrors[0].Path.String(), "[query,u,n]");
  EXPECT_EQ(Events(log).back(), "EnterArgument upper");
}

TEST(WalkerTest, ErrorOperations) {
  Fixture fx;
  fx.log.hook = [&](const std::string& event, int64_t) {
    if (event == "EnterField")
      fx.walker.StopWithErr(base::New("i"), ast::ExternalError{"e", {}, {}});
  };
  fx.Walk();
  // The path ends at query because a field joins it only after its enter visitors have run; errors
  // raised in its arguments do include it. Each kind of error appears once, since the walk stops
  // at the first field.
  EXPECT_EQ(fx.report.Error(), "internal: i\nexternal: e, locations: [], path: [query]");

  Fixture other;
  // Starts as true so that the false expected below can only come from the call.
  bool handled = true;
  other.log.hook = [&](const std::string& event, int64_t) {
    if (event == "EnterField" && other.walker.CurrentRef == other.user) {
      // An empty error counts as no error: the call returns false and the walk goes on to the
      // argument, where a real error stops it.
      handled = other.walker.HandleInternalErr(base::Error());
    }
    if (event == "EnterArgument") other.walker.HandleInternalErr(base::New("arg"));
  };
  other.Walk();
  EXPECT_FALSE(handled);
  ASSERT_EQ(other.report.InternalErrors.size(), 1u);
  EXPECT_EQ(other.report.InternalErrors[0].Message(), "arg");
  EXPECT_EQ(Events(other.log).back(), "EnterArgument id");
}

TEST(WalkerTest, UndefinedFieldStopsTheWalk) {
  Fixture fx("nope");
  fx.Walk();
  ASSERT_EQ(fx.report.ExternalErrors.size(), 1u);
  EXPECT_EQ(fx.report.ExternalErrors[0].Message, "field: nope not defined on type: Query");
  // Here the path includes the field itself, because the definition is looked up after the enter
  // visitors, when the field has already been added to the path.
  EXPECT_EQ(fx.report.ExternalErrors[0].Path.String(), "[query,nope]");
  EXPECT_EQ(Events(fx.log).back(), "EnterField nope");
}

TEST(WalkerTest, TypenameResolvesToString) {
  for (bool withString : {true, false}) {
    ast::Document schema;
    testing::BuildSchema(schema);
    // The walker resolves __typename to the type called String by name, so taking that name out of
    // the index is enough to make the lookup fail.
    if (!withString) schema.Index.RemoveNodeByName("String");
    ast::Document op;
    OperationBuilder b{op};
    b.Operation(ast::OperationTypeQuery, "", b.Set({F(b.Field("__typename"))}));
    Walker walker;
    ast::Report report;
    walker.Walk(&op, &schema, &report);
    if (withString) {
      EXPECT_FALSE(report.HasErrors()) << report.Error();
    } else {
      ASSERT_EQ(report.ExternalErrors.size(), 1u);
      EXPECT_EQ(report.ExternalErrors[0].Message, "Unknown type \"String\".");
    }
  }
}

TEST(WalkerTest, MutationWithoutMutationType) {
  ast::Document schema;
  testing::BuildSchema(schema);
  ast::Document op;
  OperationBuilder b{op};
  b.Operation(ast::OperationTypeMutation, "", b.Set({F(b.Field("x"))}));
  Walker walker;
  ast::Report report;
  walker.Walk(&op, &schema, &report);
  ASSERT_EQ(report.ExternalErrors.size(), 1u);
  EXPECT_EQ(report.ExternalErrors[0].Message, "Unknown type \"\".");
  // A failed lookup leaves no type in scope.
  EXPECT_EQ(walker.EnclosingTypeDefinition, ast::InvalidNode);
}

TEST(WalkerTest, OperationOfUnknownTypeIsReportedNotUnbalanced) {
  Fixture fx;
  // Changes the finished operation in place. The walk must report the bad type as an internal
  // error before it reaches the selections.
  fx.op.OperationDefinitions[0].OperationType = ast::OperationTypeUnknown;
  fx.Walk();
  ASSERT_EQ(fx.report.InternalErrors.size(), 1u);
  EXPECT_EQ(fx.report.InternalErrors[0].Message(),
            "operation definition 0 has unknown operation type OperationTypeUnknown");
  EXPECT_FALSE(Has(Events(fx.log), "EnterField user"));
}

TEST(WalkerTest, StaleRootOperationTypeRefIsReported) {
  ast::Document schema;
  testing::BuildSchema(schema);
  schema.ImportObjectTypeDefinition("Other", "", {}, {});
  // Replacing shortens the list; the schema definition keeps its old refs.
  schema.ImportRootOperationTypeDefinition("Query", ast::OperationTypeMutation);
  schema.SchemaDefinitions[0].RootOperationTypeDefinitions.Refs = {0, 1};
  schema.ReplaceRootOperationTypeDefinition("Other", ast::OperationTypeQuery);
  // The schema definition still lists refs 0 and 1, but 1 now lies past the end of the list. The
  // walker has to check a ref before indexing with it; ref 0 passes, so the single error names ref
  // 1.
  schema.RootOperationTypeDefinitions.pop_back();
  Walker walker;
  ast::Report report;
  walker.Walk(&schema, nullptr, &report);
  ASSERT_EQ(report.InternalErrors.size(), 1u);
  EXPECT_EQ(report.InternalErrors[0].Message(),
            "root operation type definition ref 1 is out of range");
}

TEST(WalkerTest, ContextSeenByFieldsAndArguments) {
  Fixture fx;
  std::vector<std::string> seen;
  fx.log.hook = [&](const std::string& event, int64_t ref) {
    Walker& w = fx.walker;
    if (event == "EnterField") {
      auto [def, ok] = w.FieldDefinition(ref);
      seen.push_back("field " + std::string(fx.op.FieldNameBytes(ref)) +
                     " def=" + (ok ? std::string(fx.schema.FieldDefinitionNameBytes(def)) : "-") +
                     " ancestor=" + ast::String(w.Ancestor().Kind) +
                     " depth=" + std::to_string(w.Depth));
    }
    if (event == "EnterArgument") {
      auto [def, ok] = w.ArgumentInputValueDefinition(ref);
      seen.push_back(
          "arg " + std::string(fx.op.ArgumentNameBytes(ref)) +
          " def=" + (ok ? std::string(fx.schema.InputValueDefinitionNameBytes(def)) : "-") +
          " ancestor=" + std::string(w.AncestorNameBytes()) + " depth=" + std::to_string(w.Depth));
    }
    if (event == "EnterOperationDefinition") {
      seen.push_back("op ancestor=" + ast::String(w.Ancestor().Kind));
    }
    // Depth 2 selects the operation's own set; the set under user lies at depth 4 and is left out.
    if (event == "EnterSelectionSet" && w.Depth == 2) {
      seen.push_back("set ancestor=" + ast::String(w.Ancestor().Kind));
    }
  };
  fx.Walk();
  // Depth grows by one per level: the operation's set is at 2, user at 3, its argument id at 4.
  // The argument if is at 5, because the directive lies between it and the field, and so are id
  // and name, below the nested set. The operation reports an unknown ancestor kind, since the
  // document itself is not kept as an ancestor.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "op ancestor=NodeKindUnknown",
                      "set ancestor=NodeKindOperationDefinition",
                      "field user def=user ancestor=NodeKindSelectionSet depth=3",
                      "arg id def=id ancestor=user depth=4",
                      "arg if def=if ancestor=include depth=5",
                      "field id def=id ancestor=NodeKindSelectionSet depth=5",
                      "field name def=name ancestor=NodeKindSelectionSet depth=5",
                  }));
  EXPECT_TRUE(fx.walker.Ancestors.empty());
  EXPECT_TRUE(fx.walker.Path.empty());
}

TEST(WalkerTest, DirectiveArgumentOnFieldDefinition) {
  Fixture fx;
  // The argument and its directive are added to the schema, not the query, because the lookup goes
  // from the query's field to its definition and reads the directives there.
  int64_t reason = fx.schema.ImportArgument(
      "reason", ast::Value{ast::ValueKindString, fx.schema.ImportStringValue("old", false), {}});
  int64_t userDef =
      fx.schema.NodeFieldDefinitionByName(fx.schema.NodeByNameStr("Query").first, "user").first;
  fx.schema.FieldDefinitions[userDef].Directives.Refs = {fx.schema.ImportDirective("d", {reason})};
  std::vector<std::string> found;
  fx.log.hook = [&](const std::string& event, int64_t ref) {
    if (event != "EnterField" || ref != fx.user) return;
    // Covers a match, a known directive without that argument, and a directive the definition does
    // not carry.
    for (auto [dir, arg] : {std::pair{"d", "reason"}, {"d", "other"}, {"e", "reason"}}) {
      auto [value, ok] = fx.walker.FieldDefinitionDirectiveArgumentValueByName(ref, dir, arg);
      found.push_back(ok ? std::string(fx.schema.StringValueContentBytes(value.Ref)) : "-");
    }
  };
  fx.Walk();
  EXPECT_EQ(found, (std::vector<std::string>{"old", "-", "-"}));
}

TEST(WalkerTest, RegistrationOrderAndDuplicates) {
  Fixture fx;
  LogVisitor twice(&fx.walker, &fx.op, &fx.schema);
  fx.walker.RegisterFieldVisitor(&twice);
  // The same visitor is now listed twice for entering and once for leaving. Duplicates are kept,
  // so B enters twice and leaves once. Leaving also follows registration order rather than
  // reversing it.
  fx.walker.RegisterEnterFieldVisitor(&twice);
  std::vector<std::string> order;
  fx.log.hook = [&](const std::string& e, int64_t r) {
    if (r == fx.user && (e == "EnterField" || e == "LeaveField")) order.push_back("A " + e);
  };
  twice.hook = [&](const std::string& e, int64_t r) {
    if (r == fx.user) order.push_back("B " + e);
  };
  fx.Walk();
  EXPECT_EQ(order, (std::vector<std::string>{"A EnterField", "B EnterField", "B EnterField",
                                             "A LeaveField", "B LeaveField"}));

  Fixture exec;
  Walker walker;
  LogVisitor onlyExecutable(&walker, &exec.op, &exec.schema);
  walker.RegisterExecutableVisitor(&onlyExecutable);
  walker.Walk(&exec.op, &exec.schema, &exec.report);
  std::vector<std::string> events = Events(onlyExecutable);
  // The executable group leaves out the document callbacks, though the document is walked all the
  // same.
  EXPECT_FALSE(Has(events, "EnterDocument "));
  EXPECT_TRUE(Has(events, "EnterField user"));
  Walker schemaWalker;
  LogVisitor schemaLog(&schemaWalker, &exec.schema, &exec.schema);
  schemaWalker.RegisterExecutableVisitor(&schemaLog);
  schemaWalker.Walk(&exec.schema, nullptr, &exec.report);
  // Directives belong to the executable kinds, also on type definitions.
  EXPECT_EQ(Events(schemaLog),
            (std::vector<std::string>{"EnterDirective key", "LeaveDirective key"}));
}

// Refuses every call and records what it was asked, so a test can compare the requests with the
// calls an unfiltered walk makes.
class RefuseAll : public VisitorFilter {
 public:
  bool AllowVisitor(VisitorKind kind, int64_t ref, const void* visitor) override {
    asked.push_back({kind, ref, visitor});
    return false;
  }
  struct Ask {
    VisitorKind kind;
    int64_t ref;
    const void* visitor;
  };
  std::vector<Ask> asked;
};

TEST(WalkerTest, FilterIsAskedBeforeEveryCall) {
  ast::Document schema;
  testing::BuildSchema(schema);
  Walker walker;
  LogVisitor log(&walker, &schema, &schema);
  walker.RegisterAllNodesVisitor(&log);
  RefuseAll filter;
  walker.SetVisitorFilter(&filter);
  walker.Walk(&schema, nullptr, nullptr);
  EXPECT_TRUE(log.lines.empty());

  Walker counting;
  LogVisitor all(&counting, &schema, &schema);
  counting.RegisterAllNodesVisitor(&all);
  counting.Walk(&schema, nullptr, nullptr);
  // The second walker has no filter, so its log counts the calls that would have been made. Equal
  // sizes mean that the filter is asked exactly once per call.
  EXPECT_EQ(filter.asked.size(), all.lines.size());
  for (const RefuseAll::Ask& a : filter.asked) {
    // Each visitor list holds a different interface of the log, and a pointer to a base class may
    // differ from the address of the object. The filter must get the address of the whole object
    // for this comparison to hold.
    EXPECT_EQ(a.visitor, static_cast<const void*>(&log));
    // Documents and directive locations have no ref of their own, so the filter is given 0 for
    // them.
    if (a.kind == VisitorKind::EnterDocument || a.kind == VisitorKind::LeaveDocument ||
        a.kind == VisitorKind::EnterDirectiveLocation ||
        a.kind == VisitorKind::LeaveDirectiveLocation) {
      EXPECT_EQ(a.ref, 0);
    }
  }

  walker.ResetVisitors();
  filter.asked.clear();
  walker.Walk(&schema, nullptr, nullptr);
  // The filter survives ResetVisitors, so no requests means that no visitor was left to ask about.
  EXPECT_TRUE(filter.asked.empty());
}

TEST(WalkerTest, VisitorRegisteredDuringACallRunsForTheSameNode) {
  Fixture fx;
  LogVisitor late(&fx.walker, &fx.op, &fx.schema);
  fx.log.hook = [&](const std::string& e, int64_t r) {
    // The list grows while the walker is going through it. The new visitor must still get its turn
    // for user, and the loop must cope with the vector moving its storage.
    if (e == "EnterField" && r == fx.user) fx.walker.RegisterEnterFieldVisitor(&late);
  };
  fx.Walk();
  EXPECT_EQ(Events(late),
            (std::vector<std::string>{"EnterField user", "EnterField id", "EnterField name"}));
}

TEST(WalkerTest, ChangedSelectionSetIsWalkedAgain) {
  Fixture fx;
  bool added = false;
  fx.log.hook = [&](const std::string& e, int64_t r) {
    // The flag limits the change to one. Without it each new pass over the set would add another
    // selection and start the set again.
    if (e == "EnterField" && fx.op.FieldNameBytes(r) == "id" && !added) {
      added = true;
      int64_t set = fx.op.Fields[fx.user].SelectionSet;
      OperationBuilder b{fx.op};
      fx.op.AddSelection(set, F(b.Field("__typename")));
    }
  };
  fx.Walk();
  std::vector<std::string> events = Events(fx.log);
  // The change is noticed after id and before name, so the order is id, then from the start id,
  // name and the added field. Hence id is counted twice and the others once.
  EXPECT_EQ(Count(events, "EnterField id"), 2);
  EXPECT_EQ(Count(events, "EnterField name"), 1);
  EXPECT_EQ(Count(events, "EnterField __typename"), 1);
  EXPECT_FALSE(fx.report.HasErrors()) << fx.report.Error();

  Fixture unchanged;
  unchanged.Walk();
  EXPECT_EQ(Count(Events(unchanged.log), "EnterField id"), 1);
}

TEST(WalkerTest, SelectionsAroundTheCurrentOne) {
  Fixture fx;
  std::vector<std::string> seen;
  fx.log.hook = [&](const std::string& e, int64_t r) {
    // Leaves out the outer field, so that only the set of id and name is measured.
    if (e != "EnterField" || r == fx.user) return;
    seen.push_back(std::string(fx.op.FieldNameBytes(r)) + " " +
                   std::to_string(fx.walker.SelectionsBefore().size()) + " " +
                   std::to_string(fx.walker.SelectionsAfter().size()));
  };
  fx.Walk();
  EXPECT_EQ(seen, (std::vector<std::string>{"id 0 1", "name 1 0"}));
}

TEST(WalkerTest, DeferredFunctions) {
  Fixture fx;
  std::vector<std::string> order;
  bool queued = false;
  fx.log.hook = [&](const std::string& e, int64_t r) {
    if (e == "EnterOperationDefinition" && !queued) {
      queued = true;
      fx.walker.Defer([&] {
        order.push_back("deferred");
        // A function deferred by a deferred one is dropped: it does not run on this field, nor
        // when id and name are entered later.
        fx.walker.Defer([&] { order.push_back("never"); });
      });
    }
    if (e == "EnterField") order.push_back("enter " + std::string(fx.op.FieldNameBytes(r)));
    if (e == "EnterArgument") order.push_back("arg");
  };
  fx.Walk();
  // Arguments: the field's id, then if of its directive.
  EXPECT_EQ(order, (std::vector<std::string>{"enter user", "deferred", "arg", "arg", "enter id",
                                             "enter name"}));
}

TEST(WalkerTest, SkippedFieldKeepsDeferredQueuedWithinAWalk) {
  Fixture fx;
  int ran = 0;
  fx.log.hook = [&](const std::string& e, int64_t r) {
    if (e == "EnterOperationDefinition") fx.walker.Defer([&] { ran++; });
    // The skip ends the field before deferred functions run, and no other field follows because id
    // and name lie below it.
    if (e == "EnterField" && r == fx.user) fx.walker.SkipNode();
  };
  fx.Walk();
  EXPECT_EQ(ran, 0);
}

TEST(WalkerTest, NothingLeftFromAnEarlierWalkActsOnTheNext) {
  Fixture fx;
  int ran = 0;
  fx.log.hook = [&](const std::string& e, int64_t) {
    if (e == "EnterArgument") {
      // Leaves three things pending at once: a queued function, a skip and a stop. Each of them
      // would change the second walk if Walk did not clear it first.
      fx.walker.Defer([&] { ran++; });
      fx.walker.SkipNode();
      fx.walker.Stop();
    }
  };
  fx.Walk();
  // The log keeps growing over both walks, so the lines of the first have to be counted apart.
  size_t first = fx.log.lines.size();
  fx.log.hook = nullptr;
  fx.Walk();
  EXPECT_EQ(ran, 0);
  std::vector<std::string> events = Events(fx.log);
  EXPECT_EQ(events.back(), "LeaveDocument ");
  // More than two new lines means that the second walk went beyond entering and leaving the
  // document.
  EXPECT_GT(fx.log.lines.size(), first + 2);
  EXPECT_TRUE(fx.walker.Ancestors.empty());
  EXPECT_EQ(fx.walker.Depth, 0);
}

TEST(WalkerTest, UnionMembersAndFragmentSpreads) {
  ast::Document schema;
  testing::BuildSchema(schema);
  Walker walker;
  std::vector<int64_t> members;
  LogVisitor log(&walker, &schema, &schema);
  log.hook = [&](const std::string& e, int64_t r) {
    if (e == "EnterUnionMemberType") members.push_back(r);
  };
  walker.RegisterTypeSystemVisitor(&log);
  walker.Walk(&schema, nullptr, nullptr);
  ASSERT_EQ(members.size(), 1u);
  // The callback must receive the ref stored in the union's member list.
  EXPECT_EQ(schema.UnionTypeDefinitions[0].UnionMemberTypes.Refs[0], members[0]);
  // The current node is not cleared when a walk ends; it stays at the last one that was set.
  EXPECT_EQ(walker.CurrentKind, ast::NodeKindInputObjectTypeDefinition);
}

}  // namespace
}  // namespace norq::astvisitor
