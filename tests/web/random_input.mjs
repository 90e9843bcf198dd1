// Random input for the page's test: sequences of what a person does at the terminal (keys,
// inserted text, an Android keyboard's key-down 229 and text, input method compositions, deletes,
// Ctrl+U, pastes, Enter), each drawn from a seed, and a small model of line editing, the test's
// own, that says which lines the program must read from them. No line that they give is a valid answer, so the program asks
// again for each, and one run takes any number of sequences.

// The line being edited keeps at most this many bytes of whole graphemes, as at a terminal.
export const LineLimit = 4095;

// A small, fast generator of numbers in [0, 1) from a 32-bit seed.
function generator(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Letters and a space as keys; wider text (accents, one of them a letter and a combining mark, a
// wide character, one outside the BMP, an emoji with its skin tone, a tab) as inserted text; and for pastes, controls too, which the terminal must never obey: C0 (but
// the ones a console acts on), DEL's neighbours in C1.
// No x, X or $, which begin a hexadecimal number, and no digits.
const keyCharacters = "abcdefghijklmnopqrstuvwyz ";
const textCharacters = [..."abcqyz ", "é", "ř", "ß", "e\u0301", "漢", "字", "😀", "👍🏽", "\t"];
const controls = ["\x01", "\x07", "\x0b", "\x0c", "\x0e", "\x1a", "\x80", "\x85", "\x90", "\x9b",
  "\x9d", "\x9f"];

// One sequence: a few lines, each made of a few actions and ended by an Enter of some kind.
export function sequence(seed) {
  const random = generator(seed);
  const below = (n) => Math.floor(random() * n);
  const pick = (list) => list[below(list.length)];
  const text = (length, from) => Array.from({ length }, () => pick(from)).join("");
  const actions = [];
  for (let lines = 1 + below(3); lines > 0; --lines) {
    for (let count = below(8); count > 0; --count) {
      const kind = pick(["key", "key", "key", "backspace", "insertText", "android", "compose",
        "delete", "paste", "paste", ...(below(4) === 0 ? ["kill"] : [])]);
      if (kind === "key") actions.push({ kind, text: pick([...keyCharacters]) });
      else if (kind === "backspace" || kind === "delete" || kind === "kill") actions.push({ kind });
      else if (kind === "insertText" || kind === "android") {
        actions.push({ kind, text: text(1 + below(4), textCharacters) });
      } else if (kind === "compose") {
        // An input method shows the word as it grows, and may commit another in its place.
        const word = text(1 + below(4), textCharacters.slice(0, -1));
        const shown = [...word].map((_, i) => [...word].slice(0, i + 1).join(""));
        actions.push({ kind, shown, text: below(4) === 0 ? text(1 + below(3), ["漢", "字", "é"]) : word });
      } else if (below(20) === 0) {
        // Now and then more than a line may hold.
        actions.push({ kind, text: text(LineLimit - 100 + below(2000), [..."abc"]) });
      } else {
        const parts = [...textCharacters, ...controls, "\n", "\r\n"];
        actions.push({ kind, text: text(1 + below(12), parts) });
      }
    }
    actions.push({ kind: "enter", how: pick(["key", "insertText", "android", "paste"]) });
  }
  return actions;
}

// The lines that the program reads from a sequence: what was typed and pasted, edited as a
// console edits a line: Backspace takes back what a person sees as one character, Ctrl+U the
// line. A paste is taken up to its first C0 control but the tab and the line ends, or DEL; the line holds
// at most LineLimit bytes of whole graphemes, and refuses all after one that does not fit until an
// erase or the line's end.
const clusters = new Intl.Segmenter("en", { granularity: "grapheme" });
const bytes = (text) => new TextEncoder().encode(text).length;
export function linesOf(actions) {
  const lines = [];
  let line = "";
  let full = false;
  const take = (typed, pasted) => {
    let text = typed;
    if (pasted && [...text].length > 1) text = text.replace(/[\x00-\x08\x0b\x0c\x0e-\x1f\x7f][^]*/, "");
    for (const { segment } of clusters.segment(text.replace(/\r\n?/g, "\n"))) {
      if (segment === "\n") {
        lines.push(line);
        line = "";
        full = false;
      } else if (segment === "\x7f" || segment === "\b") {
        const last = [...clusters.segment(line)].pop();
        if (last) line = line.slice(0, line.length - last.segment.length);
        full = false;
      } else if (segment === "\x15") {
        line = "";
        full = false;
      } else if (/^[\t\P{Cc}]+$/u.test(segment)) {
        if (full || bytes(line + segment) > LineLimit) full = true;
        else line += segment;
      }
    }
  };
  for (const action of actions) {
    if (action.kind === "backspace" || action.kind === "delete") take("\x7f");
    else if (action.kind === "kill") take("\x15");
    else if (action.kind === "enter") take("\n");
    else take(action.text, action.kind === "paste");
  }
  return lines;
}

// For a report: the actions, long texts shortened.
export function describe(actions) {
  return actions.map(({ kind, text, how, shown }) => {
    const short = text && text.length > 40 ? `${JSON.stringify(text.slice(0, 20))}… (${text.length})`
      : JSON.stringify(text);
    return [kind, how, shown && `shown ${JSON.stringify(shown)}`, text !== undefined && short]
      .filter(Boolean).join(" ");
  }).join("; ");
}

// What the screen shows of the lines: each after the prompt that reads it, a tab as a space. A
// line of blanks only holds no answer, and the program reads on with no new prompt. atPrompt
// says whether the first line is typed after a prompt; the answer says the same of the next.
export function echoOf(lines, prompt, atPrompt) {
  const rows = [atPrompt ? `${prompt} ` : ""];
  for (const line of lines) {
    rows[rows.length - 1] += line.replace(/\t/g, " ");
    rows.push(/[^ \t]/.test(line) ? `${prompt} ` : "");
  }
  return { text: rows.map((row) => row.trimEnd()).join("\n").trimEnd(), atPrompt: rows.at(-1) !== "" };
}
