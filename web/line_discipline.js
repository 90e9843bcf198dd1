// The page's line discipline, as a console keeps it, with no part of the page in it: what is typed
// waits in the order it came; while the program waits for a line it is taken from there, edited
// and echoed through the callback. Backspace takes back the last character as a person sees it
// (a letter with its accents, an emoji with its modifiers), Ctrl+U the whole line, Enter ends the
// line with LF, Ctrl+D sends the line or at its start ends the input, Ctrl+C stops the run at
// once. A line holds at most LineLimit characters, and no controls but the tab. A read gets at
// most one line; lines typed ahead (a paste of several) so appear each after the prompt that
// reads it. page.js wires the terminal's events to it; node --test tests it alone.

// The line being edited keeps at most this many characters (code points), as at a terminal;
// more are refused.
export const LineLimit = 4095;

// What the echo shows of a character typed: controls (C0, DEL, C1) never reach the terminal,
// which would obey them; a tab, which a line may hold, shows as one space.
const controlCharacter = /\p{Cc}/u;
const shownAs = (char) => (char === "\t" ? " " : controlCharacter.test(char) ? "" : char);
const shownText = (text) => text.replace(/\p{Cc}/gu, shownAs);

// The columns that a character takes, as the terminal counts them: two for the wide ones of East
// Asian scripts, none for a combining mark or a joiner, which join the character before. The
// terminal gives an emoji one.
const wideCharacter = /[\u1100-\u115f\u2e80-\u303e\u3041-\u33ff\u3400-\u4dbf\u4e00-\u9fff\ua000-\ua4cf\uac00-\ud7a3\uf900-\ufaff\ufe30-\ufe4f\uff00-\uff60\uffe0-\uffe6\u{20000}-\u{3fffd}]/u;
const zeroWidth = /[\p{Mn}\p{Me}\u200b-\u200f\u2060-\u2064\ufe00-\ufe0f\ufeff\u{e0100}-\u{e01ef}]/u;
export const widthOf = (text) => [...text].reduce((sum, char) =>
  sum + (zeroWidth.test(char) ? 0 : wideCharacter.test(char) ? 2 : 1), 0);

// Erases what the last count columns show: back, blanks, back. Backspace at the start of a row
// that a long line has wrapped goes back to the row above (the page sets reverse wraparound).
const erase = (count) => "\b".repeat(count) + " ".repeat(count) + "\b".repeat(count);

const graphemes = new Intl.Segmenter(undefined, { granularity: "grapheme" });

export const EndOfInput = null; // an item of the completed input: Ctrl+D at the start of a line

export class LineDiscipline {
  // echo(text) shows text on the terminal; it is called once for each batch of edits.
  constructor(echo) {
    this.echo = echo;
    this.typed = []; // typed and not yet taken: the strings as they came
    this.typedAt = 0; // where in the first of them the next character is
    this.line = []; // the line being edited, one string per character (code point)
    this.lines = []; // completed input: Uint8Array, or EndOfInput
    this.wake = null; // resolves the wait of a read that found no input
    this.interrupted = false;
    this.previewWidth = 0; // the columns of the composition shown after the line
  }

  // The next read: at most size bytes of the first completed line; an empty one at the end of the
  // input. Null when no line is complete.
  read(size) {
    this.take();
    if (this.lines.length === 0) return null;
    const next = this.lines[0];
    if (next === EndOfInput) {
      this.lines.shift();
      return new Uint8Array(0);
    }
    if (next.length <= size) this.lines.shift();
    else this.lines[0] = next.subarray(size);
    return next.subarray(0, size);
  }

  hasInput() {
    this.take();
    return this.lines.length > 0;
  }

  // Until there is input or Ctrl+C; true for input.
  waitForInput() {
    if (this.interrupted) return Promise.resolve(false);
    if (this.hasInput()) return Promise.resolve(true);
    return new Promise((resolve) => (this.wake = resolve));
  }

  notify() {
    if (this.wake && (this.interrupted || this.hasInput())) {
      const wake = this.wake;
      this.wake = null;
      wake(!this.interrupted);
    }
  }

  // Text typed, pasted, dropped or inserted, as it came: a key's data or a whole paste.
  type(data) {
    if (this.interrupted) return;
    if (data.startsWith("\x1b")) return; // an arrow or function key: not part of a line
    if (data.includes("\x03")) {
      this.interrupt();
      return;
    }
    if (data.length > 0) this.typed.push(data);
    this.notify();
  }

  // End input: the line typed so far goes as it is; at the start of a line, the input ends.
  endInput() {
    this.type(this.line.length > 0 ? "\x04\x04" : "\x04");
  }

  interrupt() {
    if (this.interrupted) return;
    this.echo("^C\r\n");
    this.interrupted = true;
    this.typed = [];
    this.typedAt = 0;
    this.notify();
  }

  // The text of a composition under way, shown after the line while the line is being typed,
  // and taken back when it changes or ends.
  preview(text) {
    let shown = this.previewWidth > 0 ? erase(this.previewWidth) : "";
    this.previewWidth = 0;
    const visible = shownText(text);
    if (visible && !this.interrupted && this.lines.length === 0 && this.typed.length === 0) {
      shown += visible;
      this.previewWidth = widthOf(visible);
    }
    if (shown) this.echo(shown);
  }

  sendLine(ending) {
    this.lines.push(new TextEncoder().encode(this.line.join("") + ending));
    this.line = [];
  }

  // The next character typed and not yet taken.
  nextTyped() {
    const text = this.typed[0];
    const char = String.fromCodePoint(text.codePointAt(this.typedAt));
    this.typedAt += char.length;
    if (this.typedAt >= text.length) {
      this.typed.shift();
      this.typedAt = 0;
    }
    return char;
  }

  // Takes back the line's last grapheme cluster; what it showed.
  eraseLast() {
    const segments = [...graphemes.segment(this.line.join(""))];
    if (segments.length === 0) return "";
    const last = segments[segments.length - 1].segment;
    this.line.length -= [...last].length;
    return erase(widthOf(shownText(last)));
  }

  // Edits the line with what was typed, while no completed line waits to be read, and echoes
  // it in one write.
  take() {
    let echo = "";
    while (this.lines.length === 0 && this.typed.length > 0) {
      const char = this.nextTyped();
      if (char === "\x04") {
        if (this.line.length > 0) this.sendLine("");
        else this.lines.push(EndOfInput);
      } else if (char === "\r" || char === "\n") {
        echo += "\r\n";
        this.sendLine("\n");
      } else if (char === "\x7f" || char === "\b") {
        echo += this.eraseLast();
      } else if (char === "\x15") {
        echo += erase(widthOf(shownText(this.line.join(""))));
        this.line = [];
      } else if (shownAs(char) && this.line.length < LineLimit) {
        this.line.push(char);
        echo += shownAs(char);
      }
    }
    if (echo) this.echo(echo);
  }
}
