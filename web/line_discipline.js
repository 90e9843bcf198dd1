// The page's line discipline, as a console keeps it, with no part of the page in it: what is typed
// waits in the order it came; while the program waits for a line it is taken from there, edited
// and echoed through the callback. Backspace takes back the last character as a person sees it
// (a letter with its accents, an emoji with its modifiers; in the scripts of India and their
// neighbours, the last code point of a cluster, as a text field does), Ctrl+U the whole line,
// Enter ends the line with LF, Ctrl+D sends the line or at its start ends the input, Ctrl+C
// stops the run at once. A line holds at most LineLimit bytes, in whole graphemes, and no controls
// but the tab. A paste (text of more than one character at once) is taken up to its first C0
// control but the tab and the line ends, or DEL, so that the text after one never joins the text
// before; escape sequences at its start are left out. A read gets at most one line; lines typed ahead (a
// paste of several) so appear each after the prompt that reads it. page.js wires the terminal's
// events to it; node --test tests it alone.

// The line being edited keeps at most this many bytes (UTF-8, as the program reads them, the
// line end aside), as at a terminal; a grapheme that does not fit is refused whole.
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
const bytesOf = (text) => new TextEncoder().encode(text).length;

// A key's own sequence (an arrow or function key, Alt and a key), which is not part of a line.
const keySequence = /^\x1b(?:\[[0-?]*[ -/]*[@-~]|O[^]|[^])?$/;
// Escape sequences at the start of a paste: a CSI, an OSC or a lone ESC.
const leadingEscapes = /^(?:\x1b(?:\[[0-?]*[ -/]*[@-~]|\][^\x07\x1b]*(?:\x07|\x1b\\)?)?)+/;
// The controls that end what is taken of a paste: C0 but the tab and the line ends, and DEL. A
// C1 control, which no keyboard types, is left out as in a key's data.
const pasteControl = /[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]/;
// The clusters that Backspace takes back a code point at a time, as a text field does: those of
// the Brahmic scripts, whose vowel signs and viramas a person types as keys of their own.
const byCodePoint = /^[\p{sc=Deva}\p{sc=Beng}\p{sc=Guru}\p{sc=Gujr}\p{sc=Orya}\p{sc=Taml}\p{sc=Telu}\p{sc=Knda}\p{sc=Mlym}\p{sc=Sinh}\p{sc=Tibt}\p{sc=Mymr}\p{sc=Khmr}]/u;

export const EndOfInput = null; // an item of the completed input: Ctrl+D at the start of a line

export class LineDiscipline {
  // echo(text) shows text on the terminal; it is called once for each batch of edits.
  constructor(echo) {
    this.echo = echo;
    this.typed = []; // typed and not yet taken: one string per grapheme, in the order they came
    this.typedAt = 0; // the first of them not yet taken
    this.line = []; // the line being edited, one string per character (code point)
    this.lineBytes = 0; // its size in UTF-8
    this.full = false; // a grapheme was refused: the rest is until an erase or the line's end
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

  // Text typed, pasted, dropped or inserted, as it came: a key's data, or a whole paste
  // (pasted true), which may look like a key's.
  type(data, pasted = false) {
    if (this.interrupted || (!pasted && keySequence.test(data))) return;
    if (data === "\x03" && !pasted) {
      this.interrupt();
      return;
    }
    let text = data;
    if (pasted || [...text].length > 1) {
      text = text.replace(leadingEscapes, "");
      const control = text.search(pasteControl);
      if (control >= 0) text = text.slice(0, control);
    }
    this.enqueue(text);
  }

  enqueue(text) {
    if (this.typedAt > 1024) {
      this.typed = this.typed.slice(this.typedAt);
      this.typedAt = 0;
    }
    for (const { segment } of graphemes.segment(text)) this.typed.push(segment);
    this.notify();
  }

  // End input: the line typed so far goes as it is; at the start of a line, the input ends.
  endInput() {
    if (this.interrupted) return;
    this.enqueue(this.line.length > 0 ? "\x04\x04" : "\x04");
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
    if (visible && !this.interrupted && this.lines.length === 0 && this.typedAt === this.typed.length) {
      shown += visible;
      this.previewWidth = widthOf(visible);
    }
    if (shown) this.echo(shown);
  }

  // The line being edited as the echo shows it.
  shownLine() {
    return shownText(this.line.join(""));
  }

  sendLine(ending) {
    this.lines.push(new TextEncoder().encode(this.line.join("") + ending));
    this.clearLine();
  }

  clearLine() {
    this.line = [];
    this.lineBytes = 0;
    this.full = false;
  }

  // Takes back the line's last grapheme cluster, or its last code point in a script that a text
  // field edits so; what the screen then shows in its place.
  eraseLast() {
    this.full = false;
    const segments = [...graphemes.segment(this.line.join(""))];
    if (segments.length === 0) return "";
    const last = [...segments[segments.length - 1].segment];
    const kept = last.length > 1 && byCodePoint.test(last[0]) ? last.slice(0, -1).join("") : "";
    const taken = last.length - [...kept].length;
    this.lineBytes -= bytesOf(this.line.slice(-taken).join(""));
    this.line.length -= taken;
    return erase(widthOf(shownText(last.join("")))) + shownText(kept);
  }

  // Adds a grapheme to the line if all of it fits; what the screen shows of it.
  append(grapheme) {
    const size = bytesOf(grapheme);
    if (this.full || this.lineBytes + size > LineLimit) {
      this.full = true;
      return "";
    }
    this.line.push(...grapheme);
    this.lineBytes += size;
    return shownText(grapheme);
  }

  // Edits the line with what was typed, while no completed line waits to be read, and echoes
  // it in one write.
  take() {
    let echo = "";
    while (this.lines.length === 0 && this.typedAt < this.typed.length) {
      const char = this.typed[this.typedAt++];
      if (char === "\x04") {
        if (this.line.length > 0) this.sendLine("");
        else this.lines.push(EndOfInput);
      } else if (char === "\r" || char === "\n" || char === "\r\n") {
        echo += "\r\n";
        this.sendLine("\n");
      } else if (char === "\x7f" || char === "\b") {
        echo += this.eraseLast();
      } else if (char === "\x15") {
        echo += erase(widthOf(shownText(this.line.join(""))));
        this.clearLine();
      } else if (char === "\t" || !controlCharacter.test(char)) {
        echo += this.append(char);
      }
    }
    if (echo) this.echo(echo);
  }
}
