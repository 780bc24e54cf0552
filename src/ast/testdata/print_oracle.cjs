// Prints, one per line, the GraphQL text of the cases that
// print_oracle_test.cpp builds through the library, in the same order.
const { parse, parseType, print } = require('graphql');

const types = ['String', 'String!', '[Int]', '[String!]!', '[[ID!]]!'];
for (const t of types) console.log(print(parseType(t)));

const fields = [
  'f(a: 1)',
  'f(a: 1, b: "x")',
  'f(id: $id, n: -2.5, e: RED, z: null, t: false)',
];
for (const f of fields) {
  const field = parse(`{ ${f} }`).definitions[0].selectionSet.selections[0];
  console.log(print(field));
}

const directives = ['@include(if: true)', '@skip(if: $hide)', '@deprecated(reason: "old")', '@key'];
for (const d of directives) {
  const field = parse(`{ f ${d} }`).definitions[0].selectionSet.selections[0];
  console.log(print(field.directives[0]));
}
