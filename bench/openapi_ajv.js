// Validations per second of ajv on the request-body schema and body that
// openapi_bench.cpp validates through an OpenAPI document (both files are
// plain JSON Schema as well as OpenAPI 3.0 schemas). Run by
// openapi_compare.sh with NODE_PATH pointing at a cached ajv installation.
"use strict";
const fs = require("fs");
const path = require("path");
const Ajv = require("ajv").default;

const dir = path.join(__dirname, "testdata");
const schema = JSON.parse(fs.readFileSync(path.join(dir, "openapi_order_schema.json")));
const body = JSON.parse(fs.readFileSync(path.join(dir, "openapi_order_body.json")));
const bodies = 100000;

// multipleOfPrecision: without it ajv divides doubles and rejects 349.99 as
// a multiple of 0.01; the validator measured beside it compares exactly.
const ajv = new Ajv({allErrors: false, strict: false, validateFormats: false,
                     multipleOfPrecision: 12});
const validate = ajv.compile(schema);
if (!validate(body)) throw new Error("body invalid: " + JSON.stringify(validate.errors));

for (let i = 0; i < bodies; i++) validate(body);
let best = Infinity;
for (let round = 0; round < 5; round++) {
  const start = process.hrtime.bigint();
  for (let i = 0; i < bodies; i++) validate(body);
  best = Math.min(best, Number(process.hrtime.bigint() - start) / 1e9);
}
console.log(`ajv ${require("ajv/package.json").version} bodies/s: ${(bodies / best).toFixed(0)}`);
