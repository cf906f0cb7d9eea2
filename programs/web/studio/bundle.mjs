// Bundles the studio's script and the editor it imports from node_modules
// into one file: node bundle.mjs OUT.
import esbuild from 'esbuild';

const out = process.argv[2];
try {
  await esbuild.build({ entryPoints: ['studio.js'], bundle: true, minify: true, format: 'iife', target: 'es2020',
                        outfile: out, legalComments: 'none', logLevel: 'warning' });
} catch (e) {
  process.exit(1);
}
