// The name of the JavaScript runtime that runs this script, for the names of the tests run under
// it: node and its major version, bun or deno.
'use strict';
const name =
  typeof Deno === 'object'
    ? 'deno'
    : process.versions.bun
      ? 'bun'
      : `node${process.versions.node.split('.')[0]}`;
process.stdout.write(`${name}\n`);
