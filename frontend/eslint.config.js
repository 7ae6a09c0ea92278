// ESLint for the front-end: Vue's and TypeScript's recommended rules; layout is Prettier's
// (`npm run format:check`), so the rules that would argue with it are off.
import pluginVue from 'eslint-plugin-vue'
import { defineConfigWithVueTs, vueTsConfigs } from '@vue/eslint-config-typescript'
import skipFormatting from '@vue/eslint-config-prettier/skip-formatting'

// vue-i18n's own translator takes any string as a key, so a mistyped one would only show itself
// to the DJ; the one of @/i18n takes the keys the tables have. Every rule set below that
// restricts imports names it, since a later setting of the rule replaces an earlier one.
const typedTranslator = {
  name: 'vue-i18n',
  importNames: ['useI18n'],
  message: "take useI18n from '@/i18n', whose t refuses a key the tables lack at the type check",
}

export default defineConfigWithVueTs(
  { name: 'tarvelo/files', files: ['**/*.{ts,mts,vue}'] },
  // scripts/ is Node's, linted with the tests by eslint.node.config.js.
  { name: 'tarvelo/ignores', ignores: ['dist/**', 'public/**', 'scripts/**'] },
  pluginVue.configs['flat/recommended'],
  vueTsConfigs.recommended,
  {
    name: 'tarvelo/unused',
    rules: {
      // A leading underscore marks a binding kept for its place (a destructured rest, a
      // callback's unused first argument).
      '@typescript-eslint/no-unused-vars': [
        'error',
        { argsIgnorePattern: '^_', varsIgnorePattern: '^_', destructuredArrayIgnorePattern: '^_' },
      ],
    },
  },
  {
    // A promise nobody awaits loses its rejection, and one handed where a callback's answer is
    // ignored (an event handler, a watcher) does too. These two rules need the types, so
    // ESLint reads the sources through TypeScript's project service.
    name: 'tarvelo/promises',
    rules: {
      '@typescript-eslint/no-floating-promises': 'error',
      '@typescript-eslint/no-misused-promises': 'error',
    },
  },
  {
    name: 'tarvelo/reorder-tab-index',
    rules: {
      // ReorderItem hands its element `tabIndex` in that spelling; only the same key overrides
      // it, where `tabindex` would pass both to the element.
      'vue/attribute-hyphenation': ['warn', 'always', { ignore: ['tabIndex'] }],
    },
  },
  {
    name: 'tarvelo/typed-translation-keys',
    files: ['src/**'],
    ignores: ['src/i18n/index.ts'],
    rules: { 'no-restricted-imports': ['error', { paths: [typedTranslator] }] },
  },
  {
    // services/ is the layer that talks to the shell: stores and session controllers build on
    // it, never the other way round.
    name: 'tarvelo/services-direction',
    files: ['src/services/**'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          paths: [typedTranslator],
          patterns: [
            {
              group: ['@/stores/*', '@/session/*', '../stores/*', '../session/*'],
              message: 'services/ must not import stores or session controllers; they import services',
            },
          ],
        },
      ],
    },
  },
  {
    // logic/ holds what the views compute, without a view of its own: the components use it,
    // never the other way round.
    name: 'tarvelo/logic-without-view',
    files: ['src/logic/**'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          paths: [typedTranslator],
          patterns: [
            {
              group: ['*.vue', '@/components/*', '@/views/*', '../components/*', '../views/*'],
              message: 'logic/ imports no component or view; components and views import logic/',
            },
          ],
        },
      ],
    },
  },
  skipFormatting,
)
