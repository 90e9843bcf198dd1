// Scores the built page with Lighthouse, the version pinned in this folder's package-lock.json,
// in its phone settings (its default) and its desktop settings, against the folder served by
// python3's static server, with Debian's chromium. It fails unless accessibility, best practices
// and SEO score 100 in both. It prints the performance score and what took it down, but does
// not fail on it: Lighthouse works that score out from the times it measured, and on a machine
// that others share the same page scores from about 80 to 100 (measure it beside the page of
// another commit, as with any time).
// Usage: node tests/web/lighthouse/score.mjs WEB_FOLDER [OUTPUT_FOLDER]   (CHROMIUM names the browser)
import { spawn } from "node:child_process";
import { mkdirSync, readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const webFolder = resolve(process.argv[2] ?? "build-wasi/web");
const outputFolder = resolve(process.argv[3] ?? join(webFolder, "..", "web-test"));
const chromium = process.env.CHROMIUM ?? "/usr/bin/chromium";
const lighthouse = join(dirname(fileURLToPath(import.meta.url)), "node_modules", ".bin", "lighthouse");
const settings = { phone: [], desktop: ["--preset=desktop"] };

function run(command, args, options = {}) {
  const child = spawn(command, args, options);
  const ended = new Promise((resolveEnd) => child.on("exit", (code) => resolveEnd(code)));
  return { child, ended };
}

const started = Date.now();
mkdirSync(outputFolder, { recursive: true });
const { child: server } = run("python3", ["-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
  "--directory", webFolder], { stdio: ["ignore", "pipe", "ignore"] });
const port = await new Promise((resolvePort) => {
  let said = "";
  server.stdout.on("data", (data) => {
    said += data;
    const found = said.match(/port (\d+)/);
    if (found) resolvePort(found[1]);
  });
});
let failed = 0;
try {
  for (const [name, flags] of Object.entries(settings)) {
    const report = join(outputFolder, `lighthouse-${name}.json`);
    const { ended } = run(lighthouse, [`http://127.0.0.1:${port}/index.html`, ...flags,
      "--output=json", `--output-path=${report}`, "--quiet",
      `--chrome-flags=--headless=new --disable-gpu --no-first-run ${process.getuid?.() === 0 ? "--no-sandbox" : ""}`],
    { stdio: "inherit", env: { ...process.env, CHROME_PATH: chromium } });
    const code = await ended;
    if (code !== 0) {
      ++failed;
      console.log(`FAIL  lighthouse in the ${name} settings ended with ${code}`);
      continue;
    }
    const result = JSON.parse(readFileSync(report, "utf8"));
    const categories = Object.entries(result.categories);
    const low = categories.filter(([id, c]) => id !== "performance" && c.score < 1);
    console.log(`${low.length === 0 ? "ok  " : "FAIL"}  ${name} (lighthouse ${result.lighthouseVersion}): ` +
      categories.map(([, c]) => `${c.title} ${Math.round(c.score * 100)}`).join(", "));
    if (low.length > 0) ++failed;
    // The audits that took points from a category.
    for (const [id, category] of categories) {
      if (category.score === 1) continue;
      for (const { id: audit, weight } of category.auditRefs) {
        const { score, title, displayValue } = result.audits[audit];
        if (weight > 0 && score !== null && score < 1) {
          console.log(`      ${id}: ${title}${displayValue ? ` (${displayValue})` : ""}`);
        }
      }
    }
  }
} finally {
  server.kill();
}
console.log(`${failed === 0 ? "passed" : `${failed} failed`} in ${((Date.now() - started) / 1000).toFixed(1)} s`);
process.exitCode = failed === 0 ? 0 : 1;
