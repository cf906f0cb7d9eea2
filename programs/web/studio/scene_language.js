// The scene language for the editor: highlighting by a line-by-line reader
// whose type words and parameter names come from the engine's language
// table (studio_language), and completion of type words, parameters and
// labels from the same table and the script's own labels.
import { StreamLanguage } from '@codemirror/language';

// A reader of the script's lines: comments, section heads and ends,
// includes, labels, type words, parameter names, numbers and the names
// standing as values.
export function sceneLanguage(table) {
  const types = new Set(table.map((t) => t.word));
  return StreamLanguage.define({
    name: 'kestrin-scene',
    startState: () => ({ inCall: false, afterEquals: false }),
    token(stream, state) {
      if (stream.sol()) {
        state.afterEquals = false;
        if (stream.peek() === '#') { stream.skipToEnd(); return 'comment'; }
        if (stream.peek() === '}') { stream.next(); stream.skipToEnd(); return 'brace'; }
        if (stream.match(/^<[^>]*>/)) return 'meta';
        // A section's head: its name, then whatever follows it.
        if (!state.inCall && stream.match(/^[^\s:=({]+(?=\s*\{)/)) { stream.skipToEnd(); return 'heading'; }
        if (!state.inCall && stream.match(/^[A-Za-z_][\w.]*(?=\s*[:=])/)) return 'labelName';
      }
      if (stream.eatSpace()) return null;
      if (state.inCall) {
        if (stream.eat(')')) { state.inCall = false; return 'bracket'; }
        if (stream.eat(',')) { state.afterEquals = false; return 'punctuation'; }
        if (stream.eat('=')) { state.afterEquals = true; return 'operator'; }
        if (stream.match(/^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?/)) return 'number';
        if (stream.match(/^'./)) return 'string';
        if (!state.afterEquals && stream.match(/^[a-z]+\d*(?==)/)) return 'propertyName';
        if (stream.match(/^[^,)=\s]+/)) return 'variableName';
        stream.next();
        return null;
      }
      if (stream.eat('(')) { state.inCall = true; state.afterEquals = false; return 'bracket'; }
      if (stream.match(/^[:=;]/)) return 'punctuation';
      const word = stream.match(/^[A-Za-z_]\w*/);
      if (word) return types.has(word[0].toLowerCase()) ? 'typeName' : 'invalid';
      stream.next();
      return null;
    },
    languageData: { commentTokens: { line: '#' } },
  });
}

// The labels declared in `text`, each with its line (1-based) and whether
// it gives pictures, by its type word.
export function labelsOf(text, table) {
  const streams = new Map(table.map((t) => [t.word, t.stream]));
  const found = [];
  text.split('\n').forEach((line, i) => {
    const m = /^([A-Za-z_][\w.]*)\s*[:=]\s*([A-Za-z_]\w*)\s*\(/.exec(line);
    if (m) found.push({ label: m[1], line: i + 1, stream: streams.get(m[2].toLowerCase()) });
  });
  return found;
}

// Completion: a type word after "label:", a parameter name inside the
// parentheses of a known type word, a label after "name=" where a label may
// stand (a picture's label where a picture is read).
export function sceneCompletion(table) {
  const byWord = new Map(table.map((t) => [t.word, t]));
  return (context) => {
    const line = context.state.doc.lineAt(context.pos);
    const before = line.text.slice(0, context.pos - line.from);
    if (before.startsWith('#')) return null;
    let m = /^[A-Za-z_][\w.]*\s*[:=]\s*([A-Za-z_]*)$/.exec(before);
    if (m) {
      return {
        from: context.pos - m[1].length,
        options: table.map((t) => ({ label: t.word, type: 'type', detail: t.stream ? 'picture' : 'number',
                                     apply: t.word + '(' })),
        validFor: /^\w*$/,
      };
    }
    m = /^[A-Za-z_][\w.]*\s*[:=]\s*([A-Za-z_]\w*)\(([^)]*)$/.exec(before);
    if (!m) return null;
    const type = byWord.get(m[1].toLowerCase());
    if (!type) return null;
    const inside = m[2];
    const value = /(?:^|,)([a-z]+\d*)=([^,]*)$/.exec(inside);
    if (value) {
      const param = type.params.find((p) => p.name === value[1] || (p.name.endsWith('#') && value[1].startsWith(p.name.slice(0, -1))));
      if (!param || (param.kind !== 'value' && param.kind !== 'stream')) return null;
      if (/^[+\-\d.]/.test(value[2])) return null;
      const labels = labelsOf(sectionText(context.state.doc, line.number), table)
        .filter((l) => (param.kind === 'stream' ? l.stream : l.stream === false));
      return { from: context.pos - value[2].length, options: labels.map((l) => ({ label: l.label, type: 'variable' })),
               validFor: /^[\w.]*$/ };
    }
    const name = /(?:^|,)([a-z]*)$/.exec(inside);
    if (!name) return null;
    const given = new Set([...inside.matchAll(/(?:^|,)([a-z]+\d*)=/g)].map((g) => g[1]));
    return {
      from: context.pos - name[1].length,
      options: type.params.filter((p) => !given.has(p.name)).map((p) => {
        const written = p.name.endsWith('#') ? p.name.slice(0, -1) + '1' : p.name;
        return { label: written, type: 'property', detail: p.kind + (p.what ? ': ' + p.what : ''), apply: written + '=' };
      }),
      validFor: /^[a-z]*$/,
    };
  };
}

// The text of the section holding line `number`: from its head to its '}'.
function sectionText(doc, number) {
  let first = number, last = number;
  while (first > 1 && !doc.line(first).text.startsWith('}') && !/^[^\s#:=({]+\s*\{/.test(doc.line(first).text)) --first;
  while (last < doc.lines && !doc.line(last).text.startsWith('}')) ++last;
  return doc.sliceString(doc.line(first).from, doc.line(last).to);
}

// The fix a finding offers: "...'WORD'...; did you mean NEAR?" (or <WORD>
// ... <NEAR> for includes) replaces WORD by NEAR on the finding's line.
export function suggestedFix(message) {
  const include = /include <([^>]*)>.*did you mean <([^>]*)>\?/.exec(message);
  if (include) return { from: '<' + include[1] + '>', to: '<' + include[2] + '>' };
  const m = /'([^']*)'.*; did you mean ([^?\s]+)\?/.exec(message);
  return m ? { from: m[1], to: m[2] } : null;
}
