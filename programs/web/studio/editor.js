// The script's editor: CodeMirror 6 with the scene language's highlighting
// and completion, undo and redo, and the diagnostics shown at their lines
// (an underline and a gutter mark, check's own text, did-you-mean as a fix).
import { autocompletion, completionKeymap } from '@codemirror/autocomplete';
import { defaultKeymap, history, historyKeymap, indentWithTab } from '@codemirror/commands';
import { HighlightStyle, syntaxHighlighting } from '@codemirror/language';
import { lintGutter, setDiagnostics } from '@codemirror/lint';
import { EditorState } from '@codemirror/state';
import { EditorView, drawSelection, highlightActiveLine, keymap, lineNumbers } from '@codemirror/view';
import { tags } from '@lezer/highlight';
import { sceneCompletion, sceneLanguage, suggestedFix } from './scene_language.js';

const style = HighlightStyle.define([
  { tag: tags.comment, color: '#7a8a7a', fontStyle: 'italic' },
  { tag: tags.heading, color: '#ffcf6b', fontWeight: 'bold' },
  { tag: tags.brace, color: '#ffcf6b' },
  { tag: tags.meta, color: '#c99cff' },
  { tag: tags.labelName, color: '#8fd3ff' },
  { tag: tags.typeName, color: '#7fe08a', fontWeight: 'bold' },
  { tag: tags.propertyName, color: '#e0a07f' },
  { tag: tags.number, color: '#f5e07a' },
  { tag: tags.string, color: '#f5e07a' },
  { tag: tags.variableName, color: '#8fd3ff' },
  { tag: tags.invalid, color: '#ff7070', textDecoration: 'underline wavy' },
]);

const theme = EditorView.theme({
  '&': { height: '100%', backgroundColor: '#15171a', color: '#e4e4e4' },
  '.cm-content': { fontFamily: 'monospace', caretColor: '#fff' },
  '.cm-gutters': { backgroundColor: '#1d2024', color: '#777', border: 'none' },
  '.cm-activeLine': { backgroundColor: '#ffffff0a' },
  '&.cm-focused .cm-selectionBackground, .cm-selectionBackground': { backgroundColor: '#3a4a60 !important' },
  '.cm-scroller': { overflow: 'auto' },
}, { dark: true });

// The editor in `parent` holding `text`; `changed(text)` after each change
// of the text; `more` further extensions (the scrubbing's handlers).
export function makeEditor(parent, text, table, changed, more = []) {
  return new EditorView({
    parent,
    state: EditorState.create({
      doc: text,
      extensions: [
        lineNumbers(), history(), drawSelection(), highlightActiveLine(), lintGutter(),
        sceneLanguage(table), syntaxHighlighting(style), theme,
        autocompletion({ override: [sceneCompletion(table)] }),
        keymap.of([...completionKeymap, ...defaultKeymap, ...historyKeymap, indentWithTab]),
        EditorView.updateListener.of((u) => { if (u.docChanged) changed(u.state.doc.toString()); }),
        ...more,
      ],
    }),
  });
}

// Shows `findings` (studio_diagnose's) in the editor: each at its line, the
// word it names underlined where the line holds it, the whole line else;
// findings without a line of the script are left to the panel.
export function showFindings(view, findings) {
  const doc = view.state.doc;
  const diagnostics = [];
  for (const f of findings) {
    if (f.line < 1 || f.line > doc.lines) continue;
    const line = doc.line(f.line);
    let from = line.from, to = line.to;
    const named = /'([^']+)'/.exec(f.message) || /<([^>]+)>/.exec(f.message);
    const at = named ? wordAt(line.text, named[1]) : -1;
    if (at >= 0) { from = line.from + at; to = from + named[1].length; }
    if (to === from) to = Math.min(doc.length, from + 1);
    const d = { from, to, severity: f.error ? 'error' : 'warning', message: f.text, source: 'check' };
    const fix = suggestedFix(f.message);
    const fixAt = fix ? wordAt(line.text, fix.from) : -1;
    if (fixAt >= 0) {
      const start = line.from + fixAt;
      d.actions = [{
        name: `use ${fix.to}`,
        apply(v) { v.dispatch({ changes: { from: start, to: start + fix.from.length, insert: fix.to } }); },
      }];
    }
    diagnostics.push(d);
  }
  view.dispatch(setDiagnostics(view.state, diagnostics));
  return diagnostics;
}

// Where `word` stands in `text` as a whole word (not inside a longer one), or -1.
export function wordAt(text, word) {
  const inWord = (c) => c !== undefined && /[\w.]/.test(c);
  for (let at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + 1)) {
    if (/^[\w.]/.test(word) && inWord(text[at - 1])) continue;
    if (/[\w.]$/.test(word) && inWord(text[at + word.length])) continue;
    return at;
  }
  return -1;
}
