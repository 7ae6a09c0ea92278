// Edits of the overlay style settings from the setup view's controls, each straight into the
// configuration model, which the bridge then sends to the overlay clients.
import { computed } from 'vue'
import { readWholeNumber } from '@/logic/overlayLayout'
import { useConfigStore } from '@/stores/config'
import type { OverlayConfig } from '@/types/records'

type SettingOf<T> = { [K in keyof OverlayConfig]: OverlayConfig[K] extends T ? K : never }[keyof OverlayConfig]
export type NumberSetting = SettingOf<number>
export type TextSetting = SettingOf<string>
export type SwitchSetting = SettingOf<boolean>

/** What a number field stores: null keeps the setting as it is. */
function numberFieldValue(entry: string, emptyAsZero: boolean): number | null {
  return readWholeNumber(entry) ?? (emptyAsZero ? 0 : null)
}

export function useOverlaySettings() {
  const config = useConfigStore()

  function set<K extends keyof OverlayConfig>(key: K, value: OverlayConfig[K]): void {
    config.updateOverlay({ [key]: value } as Partial<OverlayConfig>)
  }

  /**
   * A number field's entry. Corners and paddings store 0 for an entry that holds no number; every
   * other setting keeps its last number, since a setting that is not a number would reach the
   * overlay as null and make the next save of the configuration fail.
   */
  function setNumber(key: NumberSetting, event: Event, emptyAsZero = false): void {
    const value = numberFieldValue((event.target as HTMLInputElement).value, emptyAsZero)
    if (value !== null) set(key, value)
  }

  return { overlay: computed(() => config.overlay), set, setNumber }
}
