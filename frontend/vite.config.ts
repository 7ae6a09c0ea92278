/// <reference types="vitest/config" />
import { fileURLToPath, URL } from 'node:url'
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'

// The desktop shell serves dist/ from tarvelo://localhost/, so every asset URL
// is absolute from the root and nothing may be fetched from the network.
export default defineConfig({
  base: '/',
  plugins: [vue()],
  resolve: {
    alias: {
      '@': fileURLToPath(new URL('./src', import.meta.url)),
      // The overlay page's files, embedded in the program; the preview takes the page's stylesheet.
      '@overlay-page': fileURLToPath(new URL('../src/overlay/overlay_page', import.meta.url)),
    },
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The web view is a current WebKitGTK; no legacy transpilation needed.
    target: 'es2022',
  },
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.ts'],
    restoreMocks: true,
    // Mounting views is slow on a busy machine; none of these tests measures time.
    testTimeout: 20_000,
    unstubGlobals: true,
  },
})
