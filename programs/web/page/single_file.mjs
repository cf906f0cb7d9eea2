// The one-file page: the page's HTML with its script and the engine's
// inlined, the audio worklet's text, the engine's WebAssembly and the
// production's files held as base64 (page.js plays window.kestrinInline).
// Shared by make-single-file.mjs and the studio's Share.

// `page` the page's HTML, `script` page.js, `engine` kestrin.js, `worklet`
// audio_worklet.js (text), `held` { engine: kestrin.wasm in base64, files:
// { name: base64 } }. Null when the page has no script tags to fill.
export function singleFilePage(page, script, engine, worklet, held) {
  // Inline scripts end at the first "</script"; none may hold one.
  const inlineScript = (code) => `<script>${code.replace(/<\/script/gi, '<\\/script')}</script>`;
  const pageTag = '<script src="page.js"></script>', engineTag = '<script src="kestrin.js"></script>';
  if (!page.includes(pageTag) || !page.includes(engineTag)) return null;
  const inline = JSON.stringify({ ...held, worklet }).replace(/<\/script/gi, '<\\/script');
  return page.replace(pageTag, () => `<script>window.kestrinInline = ${inline};</script>\n` + inlineScript(script))
    .replace(engineTag, () => inlineScript(engine));
}
