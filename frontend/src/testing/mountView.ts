// Mounts a component the way the application runs it: a fresh state store, the application's
// translator (English, for readable assertions) and dialogs drawn in place instead of moved to
// the body, so the wrapper finds them.
import { mount, type ComponentMountingOptions } from '@vue/test-utils'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import type { Component } from 'vue'
import { i18n } from '@/i18n'

export function freshPinia(): Pinia {
  const pinia = createPinia()
  setActivePinia(pinia)
  i18n.global.locale.value = 'en'
  return pinia
}

export function mountView<C extends Component>(component: C, options: ComponentMountingOptions<C> = {}, pinia: Pinia = freshPinia()) {
  const global = options.global ?? {}
  return mount(component, {
    ...options,
    global: { ...global, plugins: [pinia, i18n, ...(global.plugins ?? [])], stubs: { teleport: true, ...global.stubs } },
  } as ComponentMountingOptions<C>)
}
