import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// Modules that make up the framework chunk: React with its renderer and React Flow
// with everything React Flow pulls in. It is preloaded by the entry document.
const FLOW = /node_modules[\\/](react|react-dom|scheduler|@xyflow|zustand|d3-[a-z]+|classcat|use-sync-external-store|react-compiler-runtime)[\\/]/;
const CHART = /node_modules[\\/]uplot[\\/]/;
// The host modules stay files of their own: they are loaded only inside the window.
const HOST_MODULE = /src[\\/]theme[\\/]host[\\/](core|event|window|updater)\.js$/;
const SHARED = /(src[\\/]theme[\\/]|node_modules[\\/](qrcode|dijkstrajs|pngjs)[\\/])/;
const FOCUS = /src[\\/]focus[\\/]/;

export default defineConfig({
  base: './',
  plugins: [react()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        // Keep export names readable so the browser tests can drive the shared
        // module of the built page directly.
        minifyInternalExports: false,
        codeSplitting: {
          groups: [
            { name: 'flow', test: FLOW, priority: 30 },
            { name: 'chart', test: CHART, priority: 30 },
            { name: 'focus', test: FOCUS, priority: 20 },
            {
              name: (id) => (HOST_MODULE.test(id) ? null : SHARED.test(id) ? 'theme' : null),
              priority: 10,
            },
          ],
        },
      },
    },
  },
  test: {
    include: ['test/**/*.test.{js,jsx}'],
    environment: 'node',
  },
});
