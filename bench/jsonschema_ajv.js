// Validations per second of ajv (JSON Schema 2020-12 mode) on the schema
// and body jsonschema_bench.cpp validates. Run by jsonschema_compare.sh with
// NODE_PATH pointing at a cached ajv installation.
"use strict";
const fs = require("fs");
const path = require("path");
const Ajv2020 = require("ajv/dist/2020").default;

const dir = path.join(__dirname, "testdata");
const schema = JSON.parse(fs.readFileSync(path.join(dir, "jsonschema_request_schema.json")));
const body = JSON.parse(fs.readFileSync(path.join(dir, "jsonschema_request_body.json")));
const seconds = Number(process.env.NORQ_BENCH_SECONDS || 3);

// Without multipleOfPrecision ajv divides doubles and rejects 9.95 as a
// multiple of 0.01; the validator measured beside it compares exactly.
const ajv = new Ajv2020({
  allErrors: false,
  strict: false,
  validateFormats: false,
  multipleOfPrecision: 12,
});
const validate = ajv.compile(schema);
if (!validate(body)) throw new Error("body invalid: " + JSON.stringify(validate.errors));

function measure(fn) {
  for (let i = 0; i < 100000; i++) fn();
  let n = 0;
  const start = process.hrtime.bigint();
  const limit = BigInt(Math.round(seconds * 1e9));
  let elapsed = 0n;
  while (elapsed < limit) {
    for (let i = 0; i < 10000; i++) fn();
    n += 10000;
    elapsed = process.hrtime.bigint() - start;
  }
  return n / (Number(elapsed) / 1e9);
}

const valid = measure(() => validate(body));
console.log(`ajv ${require("ajv/package.json").version} validations/s: ${valid.toFixed(0)}`);
