import { readFileSync } from 'node:fs';
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// Modules that make up the framework chunk: React with its renderer and React Flow
// with everything React Flow pulls in. It is preloaded by the entry document. The
// optional query covers the CommonJS wrappers the bundler makes for React.
const FLOW = /node_modules[\\/](react|react-dom|scheduler|@xyflow|zustand|d3-[a-z]+|classcat|use-sync-external-store|react-compiler-runtime)[\\/].*\.[cm]?js(\?.*)?$/;
// Stylesheets stay with the interface that imports them.
const CHART = /node_modules[\\/]uplot[\\/].*\.[cm]?js$/;
// The bundler's runtime helpers ride along with the framework, which every page loads.
const RUNTIME = /^\0(vite[\\/]preload-helper|commonjsHelpers)/;
const FOCUS = /src[\\/]focus[\\/]/;
// The shared module keeps everything the interfaces share in its own entry chunk, the
// share-link encoder's QR library included; the host adapters stay lazy chunks of their own.
const THEME = /src[\\/]theme[\\/](?!host[\\/]).*\.jsx?$/;
const THEME_DEPS = /node_modules[\\/](qrcode|dijkstrajs)[\\/].*\.[cm]?js(\?.*)?$/;

// The program's version is declared once, as the project version of the root
// CMakeLists.txt; the demo shows the same one the native program reports.
const PROJECT = readFileSync(new URL('../CMakeLists.txt', import.meta.url), 'utf8');
const APP_VERSION = /^project\(quorbel VERSION ([0-9]+\.[0-9]+\.[0-9]+)\b/m.exec(PROJECT)?.[1];
if (!APP_VERSION) throw new Error('no project version in ../CMakeLists.txt');

function chunkFor(id) {
  if (FLOW.test(id) || RUNTIME.test(id)) return 'flow';
  if (CHART.test(id)) return 'chart';
  if (FOCUS.test(id)) return 'focus';
  if (THEME.test(id) || THEME_DEPS.test(id)) return 'theme';
  return undefined;
}

export default defineConfig({
  base: './',
  define: { __QUORBEL_VERSION__: JSON.stringify(APP_VERSION) },
  plugins: [react()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      // The shared module is an entry of its own so its whole surface stays in the
      // build under stable names, whichever parts the interfaces use today.
      input: { index: 'index.html', theme: 'src/theme/index.js' },
      preserveEntrySignatures: 'allow-extension',
      onLog(level, log, handler) {
        // React Flow's compiler runtime marks itself "use no memo"; bundling drops the
        // directive harmlessly.
        if (log.code === 'MODULE_LEVEL_DIRECTIVE' && /react-compiler-runtime/.test(log.id ?? log.message)) return;
        handler(level, log);
      },
      output: {
        // Keep export names readable so the browser tests can drive the shared
        // module of the built page directly.
        minifyInternalExports: false,
        manualChunks: chunkFor,
      },
    },
  },
  // An address, not a name: a minimal system may have no hosts file to resolve
  // "localhost" with, and the test runner's server looks the name up.
  server: { host: '127.0.0.1' },
  test: {
    include: ['test/**/*.test.{js,jsx}'],
    environment: 'node',
    // Fixed zone so local-time formatting is checked against known texts.
    env: { TZ: 'Asia/Shanghai' },
  },
});
