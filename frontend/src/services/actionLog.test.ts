import { beforeEach, describe, expect, it, vi } from 'vitest'
import { actionLog } from '@/services/actionLog'
import { useFakeShell } from '@/testing/fakeShell'

const members = [
  ['action', 'log_action', 'action', 'Failed to log action:'],
  ['info', 'log_info', 'message', 'Failed to log info:'],
  ['warning', 'log_warning', 'message', 'Failed to log warning:'],
  ['error', 'log_error', 'message', 'Failed to log error:'],
] as const

describe('actionLog inside the shell', () => {
  const fake = useFakeShell()

  it.each(members)('%s sends %s with the category, the %s and the details', async (member, name, key) => {
    fake.answer(name, null)
    await expect(actionLog[member]('TRACK', 'Add track', 'Deck deck-1, order 3')).resolves.toBeUndefined()
    await actionLog[member]('AUTOSAVE', 'Autosave completed')
    await actionLog[member]('CONFIG', 'Set theme', '')
    expect(fake.invocations).toEqual([
      { name, args: { category: 'TRACK', [key]: 'Add track', details: 'Deck deck-1, order 3' } },
      { name, args: { category: 'AUTOSAVE', [key]: 'Autosave completed', details: null } },
      { name, args: { category: 'CONFIG', [key]: 'Set theme', details: null } },
    ])
  })

  it.each(members)('%s resolves when %s fails, writing the failure to the console', async (member, name, _key, prefix) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {})
    fake.reject(name, 'Failed to write log')
    await expect(actionLog[member]('CONFIG', 'Set theme', 'dark')).resolves.toBeUndefined()
    expect(errors).toHaveBeenCalledWith(prefix, expect.objectContaining({ message: 'Failed to write log' }))
  })
})

describe('actionLog in a plain browser', () => {
  beforeEach(() => {
    delete window.__TARVELO__
  })

  it.each(members)('%s ends in its console error and still resolves', async (member, _name, _key, prefix) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {})
    await expect(actionLog[member]('CONFIG', 'Reset config')).resolves.toBeUndefined()
    expect(errors).toHaveBeenCalledTimes(1)
    expect(errors.mock.calls[0]![0]).toBe(prefix)
  })
})
