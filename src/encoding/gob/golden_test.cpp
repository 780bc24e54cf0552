// Interoperability with Go's own encoding/gob, both ways: the golden
// streams in testdata were written by tools/gofixtures/gob, and the streams
// our encoder writes for the same values are read back by that program
// whenever Go is installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>

#include "encoding/flate/deflater.h"
#include "encoding/flate/inflater.h"
#include "encoding/gob/decoder.h"
#include "encoding/gob/encoder.h"
#include "encoding/gob/errors.h"
#include "encoding/gob/testing_records_test.h"

namespace norq::encoding::gob {
namespace {

using namespace testing;  // NOLINT: the test records

// One value of a stream: its type, the value, and the type it is read back
// as (the same unless the stream tests fields the receiver lacks).
struct Item {
  // The static type is erased: type and value go to the encoder, read_as and expected to the
  // decoder's check. shared_ptr<void> keeps the deleter of the concrete type, so the values are
  // still destroyed properly.
  const reflect::TypeInfo* type;
  std::shared_ptr<void> value;
  const reflect::TypeInfo* read_as;
  std::shared_ptr<void> expected;

  template <class T>
  static Item Of(T v) {
    // One object serves as both value and expected, so what is decoded is compared with the very
    // value that was encoded.
    auto p = std::make_shared<T>(std::move(v));
    return {&reflect::TypeOf<T>(), p, &reflect::TypeOf<T>(), p};
  }
  template <class T, class R>
  static Item ReadAs(T v, R expected) {
    // The encoded type and the decoded type may differ here, so expected is a separate object of
    // type R.
    return {&reflect::TypeOf<T>(), std::make_shared<T>(std::move(v)), &reflect::TypeOf<R>(),
            std::make_shared<R>(std::move(expected))};
  }
};

struct Stream {
  // The stem of the .gob file in testdata, and of the file written for the Go program to check.
  // Renaming a stream means renaming its golden file.
  std::string name;
  std::vector<Item> items;
  bool deflate = false;
  bool go_only = false;  // holds values this side cannot make
};

template <class T>
Ptr<T> P(T v) {
  return Ptr<T>::Make(std::move(v));
}

Dynamic Req(std::string name, Dynamic payload = {}) {
  // The request is held behind a pointer, so readers must ask for As<Ptr<dispatcherRequest>>;
  // asking for the plain record would not match.
  return Dynamic::Of(P(dispatcherRequest{std::move(payload), std::move(name)}));
}

Dynamic Resp(Dynamic payload, std::string error = "") {
  return Dynamic::Of(P(dispatcherResponse{std::move(payload), std::move(error)}));
}

// GoRequestsCarryTheirPayloads reads this list by position from the golden file, so reordering or
// inserting entries breaks its indexes as well as the match with testdata.
std::vector<Item> Requests() {
  return {
      Item::Of(wireRequest{1, Req(".Login", Dynamic::Of(std::string("the-key")))}),
      Item::Of(wireRequest{2, Req(".GetKeys", Dynamic::Of(std::string("*")))}),
      Item::Of(wireRequest{
          3, Req(".GetApiDefinitions", Dynamic::Of(P(DefRequest{"org1", {"a", "b"}, true})))}),
      Item::Of(wireRequest{0, Req(".Ping")}),
      Item::Of(wireRequest{5, Req(".DeleteKeys", Dynamic::Of(Slice<std::string>{"k1", "k2"}))}),
      Item::Of(wireRequest{6, Req(".GetKey", Dynamic::Of(int64_t{42}))}),
      Item::Of(wireRequest{7, Req(".Flag", Dynamic::Of(true))}),
      Item::Of(wireRequest{8, Req(".Count", Dynamic::Of(GoInt{7}))}),
      Item::Of(wireRequest{9, {}}),
      Item::Of(wireRequest{10, Dynamic::Of(std::string("not a dispatcher request"))}),
  };
}

// n bytes (a multiple of 16) of a repeating pattern.
std::string Long(size_t n) {
  std::string s;
  // Division drops any remainder: Long(16400) appends the pattern 1025 times, while Long(20) would
  // give only 16 bytes.
  for (size_t i = 0; i < n / 16; ++i) s += "0123456789abcdef";
  return s;
}

// A fixed instant, since the golden files hold it and GoWideRecordDecodes compares the decoded
// time with it.
base::Time When() {
  return base::Time::FromCivil(2023, 4, 5, 6, 7, 8, 9, 0, base::Time::Zone::kUTC, "UTC");
}

// The expected contents of the golden files, value by value and in order. The decoding test reads
// testdata against this list and the encoding tests write it out, so a change here must go
// together with regenerated files.
std::vector<Stream> Streams() {
  Scalars full;
  full.B = true;
  // The integers sit at the ends of their ranges, so a lost sign or a value narrowed on the way
  // shows up as a mismatch.
  full.I = -1;
  full.I8 = -128;
  full.I16 = 32767;
  full.I32 = std::numeric_limits<int32_t>::min();
  full.I64 = std::numeric_limits<int64_t>::max();
  full.U = 1;
  full.U8 = 255;
  full.U16 = 65535;
  full.U32 = std::numeric_limits<uint32_t>::max();
  full.U64 = std::numeric_limits<uint64_t>::max();
  // 1.5 is exact in binary, so passing through a wider float and back cannot change it.
  full.F32 = 1.5;
  full.F64 = -2.25e300;
  // The explicit length of 7 keeps the trailing NUL: h, two bytes of UTF-8, l, l, o and the NUL. A
  // plain C-string constructor would stop before it.
  full.S = std::string("h\xc3\xa9llo\0", 7);
  // The data begins with a NUL, so without the length of 4 this would be an empty string.
  full.Bs = Bytes(std::string("\0\1\2\xff", 4));
  // Two fields set among zeros: gob leaves zero fields out and sends the distance between field
  // numbers, so this exercises gaps larger than one.
  Scalars some;
  some.I64 = 1;
  some.S = "x";

  Composite c;
  c.Strs = {"a", "", "c"};
  c.Ints = {-1, 0, int64_t{1} << 40};
  c.Arr = {1, -2, 3};
  // A key whose value is zero must survive: leaving out zeros applies to record fields, not to map
  // entries.
  c.M = {{"one", 1}, {"zero", 0}};
  c.MI = {{7, Inner{"seven", 7}}};
  c.In = {"in", -5};
  c.PIn = P(Inner{"p", 0});
  c.Ins = {Inner{"a", 1}, Inner{}};
  c.PIns = {P(Inner{"b", 2})};
  // The empty slice in the middle must keep its place, or the third element would move to second.
  c.Nested = {{"x"}, {}, {"y", "z"}};
  c.Any = Dynamic::Of(std::string("str"));
  // Each element names its own concrete type in the stream, and the last one is a nil interface,
  // which has to stay an element and not shorten the slice.
  c.Anys = {Dynamic::Of(int64_t{5}), Dynamic::Of(std::string("s")),
            Dynamic::Of(P(DefRequest{"o", {}, false})), Dynamic::Of(Slice<std::string>{"q"}),
            Dynamic()};
  c.T = When();
  c.EmptyM = Map<std::string, std::string>::Empty();

  Composite long_fields;
  // One repetition of the 16-byte pattern longer than the 16384-byte text in the next field, so
  // the two lengths fall on and just past the same power of two.
  long_fields.Strs = {Long(16400)};
  long_fields.Any = Dynamic::Of(Long(16384));

  Node tree;
  // The record refers to itself both through a pointer (1, 2, 3) and through a slice (1, 4, 5), so
  // its type description must be able to name itself.
  tree.Value = 1;
  tree.Next = P(Node{2, P(Node{3, nullptr, {}}), {}});
  tree.Kids = {Node{4, nullptr, {Node{5, nullptr, {}}}}};

  // The third initialiser of a stream is deflate and the fourth go_only. "wide" sets only the
  // latter: its file holds a larger Go record, read here into Narrow, so its first value is a
  // placeholder that the encoding tests skip.
  return {
      {"scalars", {Item::Of(full), Item::Of(Scalars{}), Item::Of(some)}},
      {"composite", {Item::Of(c), Item::Of(Composite{})}},
      {"toplevel",
       {Item::Of(int64_t{-7}), Item::Of(std::string("hello")),
        Item::Of(Slice<std::string>{"a", "b"}), Item::Of(Map<std::string, GoInt>{{"k", 1}}),
        Item::Of(3.5), Item::Of(true), Item::Of(uint8_t{200}), Item::Of(Inner{"top", 0}),
        Item::Of(Slice<Inner>{Inner{"", 1}}), Item::Of(Bytes("raw"))}},
      {"recursive", {Item::Of(tree)}},
      {"rpc_requests", Requests()},
      {"rpc_requests.deflate", Requests(), true},
      {"rpc_responses",
       {
           Item::Of(wireResponse{1, Resp(Dynamic::Of(true)), ""}),
           Item::Of(wireResponse{2, Resp(Dynamic::Of(Slice<std::string>{"x", "y"})), ""}),
           Item::Of(wireResponse{3, Resp(Dynamic::Of(P(KeysValuesPair{{"k"}, {"v"}}))), ""}),
           Item::Of(wireResponse{4, Resp({}, "Access Denied"), ""}),
           Item::Of(wireResponse{5, {}, "Panic occured: boom"}),
           Item::Of(wireResponse{6, Resp(Dynamic::Of(std::string("text"))), ""}),
           Item::Of(wireResponse{7, Resp(Dynamic::Of(int64_t{-1})), ""}),
           Item::Of(wireResponse{8, Resp(Dynamic::Of(P(KeysValuesPair{{"k2"}, {}}))), ""}),
       }},
      {"texts",
       {Item::Of(Long(16384)), Item::Of(wireResponse{1, Resp(Dynamic::Of(Long(20000))), ""}),
        Item::Of(Slice<std::string>{Long(16384), "x", Long(16400)}), Item::Of(Bytes(Long(16384))),
        Item::Of(long_fields)}},
      {"marshalers",
       {Item::Of(Marshalers{Binary{7}, Text{"x"}, P(Binary{9}), {Binary{1}, Binary{2}}, When()}),
        Item::Of(Marshalers{})}},
      {"wide", {Item::ReadAs(Narrow{}, Narrow{"kept", 42})}, false, true},
  };
}

// A file that cannot be opened gives an empty string and no error, which is why GoStreamsDecode
// asserts that the bytes are not empty.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string InflateAll(const std::string& in) {
  flate::Inflater inf;
  std::string_view rest = in;
  std::string out;
  while (!rest.empty()) {
    size_t before = rest.size();
    // The inflater takes rest by reference and moves it past the input it consumed, while its
    // output is added to out.
    auto err = inf.Inflate(rest, out, 1 << 16);
    EXPECT_FALSE(err) << err.Message();
    // Without the progress check, an inflater that consumes nothing and reports no error would
    // keep this loop running forever.
    if (err || rest.size() == before) break;
  }
  return out;
}

// Decodes every item of s from bytes fed in steps of at most `step` bytes,
// so that values cut anywhere, including between the messages of one value,
// are retried until complete.
void DecodeStream(const Stream& s, const std::string& bytes, size_t step) {
  // One decoder for the whole stream: a type is described once, before its first value, and later
  // values refer to it by id.
  Decoder dec;
  size_t fed = 0;
  for (size_t i = 0; i < s.items.size(); ++i) {
    const Item& item = s.items[i];
    // A fresh value per item, because fields left out as zero are not written by the decoder and
    // would otherwise show what the previous item held.
    std::shared_ptr<void> got = item.read_as->New();
    for (;;) {
      // Decoding is tried before feeding, since bytes fed earlier may already hold the next value.
      // After ErrNeedMore the same call is repeated with more input.
      auto err = dec.Decode(*item.read_as, got.get());
      if (!err) break;
      // A fatal assertion leaves only this helper; the calling test goes on with its next step
      // size or stream.
      ASSERT_TRUE(base::Is(err, ErrNeedMore()))
          << s.name << " value " << i << ": " << err.Message();
      // Once all bytes are fed, another request for input could only be answered with zero bytes,
      // so this assertion also ends the loop.
      ASSERT_LT(fed, bytes.size()) << s.name << " value " << i << ": stream ended early";
      // The last piece may be short: 10 bytes in steps of 7 are fed as 7 and then 3.
      size_t n = std::min(step, bytes.size() - fed);
      dec.Feed(std::string_view(bytes).substr(fed, n));
      fed += n;
    }
    // The types are known only at run time, so the values are compared through their canonical
    // bytes, in hex to keep failures readable.
    EXPECT_EQ(Hex(Canonical(*item.read_as, got.get())),
              Hex(Canonical(*item.read_as, item.expected.get())))
        << s.name << " value " << i;
  }
  // Taken with the next check, this proves that the whole stream was fed and that the decoder
  // consumed all of it.
  EXPECT_EQ(fed + dec.Buffered(), bytes.size()) << s.name;
  EXPECT_EQ(dec.Buffered(), 0u) << s.name << ": bytes after the last value";
}

TEST(Golden, GoStreamsDecode) {
  // Interface values travel with the name of their concrete type, so the names must be registered
  // before anything is decoded.
  RegisterRPCNames();
  for (const Stream& s : Streams()) {
    std::string bytes = ReadFile(std::filesystem::path(NORQ_TESTDATA_DIR) / (s.name + ".gob"));
    ASSERT_FALSE(bytes.empty()) << s.name;
    if (s.deflate) bytes = InflateAll(bytes);
    // The first step feeds the stream in one piece; a step of 1 stops at every byte boundary, and
    // 7 cuts at shifting places.
    for (size_t step : {bytes.size(), size_t{7}, size_t{1}}) DecodeStream(s, bytes, step);
  }
}

// Spot checks that do not go through the encoder.
TEST(Golden, GoRequestsCarryTheirPayloads) {
  RegisterRPCNames();
  Decoder dec;
  dec.Feed(ReadFile(std::filesystem::path(NORQ_TESTDATA_DIR) / "rpc_requests.gob"));
  // Ten records, one for each entry of Requests().
  std::vector<wireRequest> got(10);
  for (auto& r : got) ASSERT_FALSE(dec.Decode(r));
  const auto* login = got[0].Request.As<Ptr<dispatcherRequest>>();
  // As gives null when the held type differs, so each result is asserted before it is
  // dereferenced.
  ASSERT_NE(login, nullptr);
  EXPECT_EQ((*login)->Name, ".Login");
  ASSERT_NE((*login)->Request.As<std::string>(), nullptr);
  EXPECT_EQ(*(*login)->Request.As<std::string>(), "the-key");

  const auto* defs = got[2].Request.As<Ptr<dispatcherRequest>>();
  ASSERT_NE(defs, nullptr);
  const auto* def = (*defs)->Request.As<Ptr<DefRequest>>();
  ASSERT_NE(def, nullptr);
  EXPECT_EQ((*def)->OrgId, "org1");
  EXPECT_EQ((*def)->Tags, (Slice<std::string>{"a", "b"}));
  EXPECT_TRUE((*def)->LoadOAS);

  EXPECT_EQ(got[3].ID, 0u);
  EXPECT_TRUE((*got[3].Request.As<Ptr<dispatcherRequest>>())->Request.IsNil());
  // Go's int and int64 are separate types here: the payload 7 must come back as GoInt, as the name
  // in the stream says, and not as int64_t.
  ASSERT_NE((*got[7].Request.As<Ptr<dispatcherRequest>>())->Request.As<GoInt>(), nullptr);
  // Entry 8 was sent with no request at all, unlike entry 3, whose request is present but has a
  // nil payload.
  EXPECT_TRUE(got[8].Request.IsNil());
  ASSERT_NE(got[9].Request.As<std::string>(), nullptr);
}

// Go's Wide record read with every field we can hold: maps of slices,
// interface values, times and BinaryMarshaler values from Go.
TEST(Golden, GoWideRecordDecodes) {
  RegisterRPCNames();
  Decoder dec;
  dec.Feed(ReadFile(std::filesystem::path(NORQ_TESTDATA_DIR) / "wide.gob"));
  WideLocal w;
  auto err = dec.Decode(w);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(w.Keep, "kept");
  EXPECT_EQ(w.M, (Map<std::string, Slice<GoInt>>{{"m", {1, 2}}}));
  ASSERT_FALSE(w.PIn.IsNil());
  EXPECT_EQ(w.PIn->N, 3);
  const auto* def = w.Any.As<Ptr<DefRequest>>();
  ASSERT_NE(def, nullptr);
  EXPECT_EQ((*def)->Tags, (Slice<std::string>{"t"}));
  EXPECT_TRUE(w.T.Equal(When()));
  EXPECT_EQ(w.Bin.X, 7);
  EXPECT_EQ(w.Arr, (std::array<double, 2>{1, 2}));
  EXPECT_EQ(w.Bs, Bytes(std::string("\x09")));
  EXPECT_EQ(w.Last, 42);
  // All of the record was consumed, including any fields that WideLocal has no place for.
  EXPECT_EQ(dec.Buffered(), 0u);
}

std::string EncodeStream(const Stream& s) {
  // The encoder is shared by all items so that type descriptions are written once per stream,
  // which is the form DecodeStream expects with its single decoder.
  Encoder enc;
  flate::Deflater def;
  std::string out;
  for (const Item& item : s.items) {
    std::string msg;
    auto err = enc.Encode(*item.type, item.value.get(), msg);
    EXPECT_FALSE(err) << s.name << ": " << err.Message();
    if (!s.deflate) {
      out += msg;
      continue;
    }
    EXPECT_FALSE(def.Write(msg, out));
    // Flushing after each value makes its compressed bytes complete on their own, while the shared
    // deflater keeps its history for the next value.
    EXPECT_FALSE(def.Flush(out));
  }
  return out;
}

// Our own streams read back by our own decoder.
TEST(Golden, OurStreamsRoundTrip) {
  RegisterRPCNames();
  for (const Stream& s : Streams()) {
    // A go_only item holds only the receiver's record, so encoding it would not reproduce the Go
    // stream.
    if (s.go_only) continue;
    std::string bytes = EncodeStream(s);
    if (s.deflate) bytes = InflateAll(bytes);
    DecodeStream(s, bytes, bytes.size());
    DecodeStream(s, bytes, 3);
  }
}

std::string FindGo() {
  // The first path that exists wins; an empty result makes the test skip.
  for (const char* candidate : {"/usr/lib/go-1.19/bin/go", "/usr/local/go/bin/go", "/usr/bin/go"}) {
    if (std::filesystem::exists(candidate)) return candidate;
  }
  return "";
}

TEST(Golden, GoReadsOurStreams) {
  std::string go = FindGo();
  if (go.empty()) GTEST_SKIP() << "Go is not installed";
  RegisterRPCNames();
  // The process id keeps test runs going on at the same time out of each other's directory.
  auto dir = std::filesystem::temp_directory_path() /
             ("norq-gob-" + std::to_string(static_cast<long>(::getpid())));
  std::filesystem::create_directories(dir);
  for (const Stream& s : Streams()) {
    if (s.go_only) continue;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the Go program opens it.
    std::ofstream(dir / (s.name + ".gob"), std::ios::binary) << EncodeStream(s);
  }
  std::string log = (dir / "go.log").string();
  // The program runs from its own module directory, and GOPROXY=off keeps it from downloading
  // modules. Both output streams go to the log, so a failed build is reported as well as a failed
  // comparison.
  std::string cmd = "cd '" NORQ_SOURCE_DIR
                    "/tools/gofixtures/gob' && GO111MODULE=on GOPROXY=off GOFLAGS=-mod=mod '" +
                    go + "' run . check-dir '" + dir.string() + "' > '" + log + "' 2>&1";
  int rc = std::system(cmd.c_str());
  // The log lies inside dir, so it must be read before the directory is removed. The check is
  // non-fatal so that the removal still happens.
  EXPECT_EQ(rc, 0) << ReadFile(log);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace norq::encoding::gob
