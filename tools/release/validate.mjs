// Validates SBOMs against the CycloneDX 1.6 JSON schema in its strict form (no property the
// schema does not name), offline: the schemas come with CycloneDX's library in node_modules.
// Usage: node validate.mjs FILE.cdx.json...   Prints one line a file; exit status 1 if any fails.
import { readFileSync } from "node:fs";
import { Spec, Validation } from "@cyclonedx/cyclonedx-library";

const validator = new Validation.JsonStrictValidator(Spec.Version.v1dot6);
let failed = 0;
for (const file of process.argv.slice(2)) {
  const errors = await validator.validate(readFileSync(file, "utf8"));
  if (errors === null) {
    console.log(`${file}: valid CycloneDX 1.6`);
  } else {
    failed++;
    console.log(`${file}: NOT valid CycloneDX 1.6: ${JSON.stringify(errors)}`);
  }
}
process.exit(failed ? 1 : 0);
