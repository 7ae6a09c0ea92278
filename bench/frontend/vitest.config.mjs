// Runs the front-end benchmarks against the front-end's own sources and packages; the bench
// folder has no packages of its own, so the root is the front-end and its packages are named here.
import { fileURLToPath } from 'node:url'

const frontend = fileURLToPath(new URL('../../frontend/', import.meta.url))
const here = fileURLToPath(new URL('.', import.meta.url))

export default {
  root: frontend,
  resolve: {
    alias: {
      '@': frontend + 'src',
      pinia: frontend + 'node_modules/pinia',
    },
  },
  server: { fs: { allow: [frontend, here] } },
  test: {
    environment: 'happy-dom',
    dir: here,
    benchmark: { include: ['**/*.bench.ts'] },
  },
}
