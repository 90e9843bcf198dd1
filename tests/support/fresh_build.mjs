// Refuses to test a build folder older than what it is built from: a test run on a stale module
// or page would pass or fail for the tree as it was, not as it is. The build leaves a record,
// built/NAME.stamp (cmake/built_stamp.cmake), written each time the target has been built: the
// sources it is made from and the command that rebuilds it. A source changed after it (a file
// edited, checked out or reverted) makes the folder stale.
// Usage: node tests/support/fresh_build.mjs STAMP   (exit status 1 when stale), or import
// refuseStaleBuild(stamp).
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

// The newest file and the newest folder under path, each as [mtime in ms, path]: a folder's own
// time changes when a file in it is added, removed or renamed. Folders named node_modules are
// passed over; a path that is gone counts as changed.
function newest(path, found = { file: [-Infinity, ""], folder: [-Infinity, ""] }) {
  let stat;
  try {
    stat = statSync(path);
  } catch {
    found.file = [Infinity, `${path} (gone)`];
    return found;
  }
  const kind = stat.isDirectory() ? "folder" : "file";
  if (stat.mtimeMs > found[kind][0]) found[kind] = [stat.mtimeMs, path];
  if (stat.isDirectory()) {
    for (const entry of readdirSync(path)) {
      if (entry !== "node_modules") newest(join(path, entry), found);
    }
  }
  return found;
}

// Why the folder of stamp may not be tested, or null when it is built from the sources as they
// are.
export function staleBuild(stamp) {
  let record, built;
  try {
    record = JSON.parse(readFileSync(stamp, "utf8"));
    built = statSync(stamp).mtimeMs;
  } catch {
    // The record beside it, written when the folder is configured, still names the command.
    let rebuild = "";
    try {
      const written = JSON.parse(readFileSync(stamp.replace(/\.stamp$/, ".json"), "utf8"));
      rebuild = `; build it with \`${written.rebuild}\``;
    } catch {}
    return `${stamp} is missing: the folder has not been built to its end${rebuild}`;
  }
  const found = { file: [-Infinity, ""], folder: [-Infinity, ""] };
  for (const source of record.sources) newest(source, found);
  let changed;
  if (found.file[0] > built) changed = `${found.file[1]} changed after it`;
  else if (found.folder[0] > built) changed = `a file was added to or gone from ${found.folder[1]}`;
  else return null;
  return `the build is older than its sources: ${changed}; rebuild it with \`${record.rebuild}\``;
}

// Ends the process with a message and status 1 when the folder of stamp is stale.
export function refuseStaleBuild(stamp) {
  const why = staleBuild(stamp);
  if (why) {
    process.stderr.write(`refused to test a stale build: ${why}\n`);
    process.exit(1);
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  refuseStaleBuild(process.argv[2]);
  process.stdout.write(`${process.argv[2]}: built from the sources as they are\n`);
}
