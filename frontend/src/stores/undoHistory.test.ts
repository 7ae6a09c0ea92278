import { describe, expect, it } from 'vitest'
import { UNDO_LIMIT, emptyHistory, pushCoalesced, pushStep, redoStep, undoStep } from './undoHistory'

describe('undo history', () => {
  it('keeps the last 50 plain steps', () => {
    const history = emptyHistory()
    for (let i = 0; i <= UNDO_LIMIT; i++) pushStep(history, 's' + i, i)
    expect(history.undoStack).toHaveLength(50)
    expect(history.undoStack[0]).toBe('s1')
    let undone = 0
    while (undoStep(history, 'now') !== null) undone++
    expect(undone).toBe(50)
  })

  it.each([
    [
      'same key within the window merges',
      [
        ['name', 0],
        ['name', 400],
        ['name', 1000],
      ],
      1,
    ],
    [
      'the window counts from the last step, not the last edit',
      [
        ['name', 0],
        ['name', 900],
        ['name', 1001],
        ['name', 1500],
      ],
      2,
    ],
    [
      'another key is a step at once',
      [
        ['name', 0],
        ['track-a', 10],
        ['track-b', 20],
      ],
      3,
    ],
    [
      'an empty key never merges',
      [
        ['', 0],
        ['', 10],
      ],
      2,
    ],
  ] as [string, [string, number][], number][])('%s', (_name, edits, steps) => {
    const history = emptyHistory()
    let taken = 0
    for (const [key, at] of edits) pushCoalesced(history, key, at + 5000, () => 'snap' + taken++)
    expect(history.undoStack).toHaveLength(steps)
    expect(taken).toBe(steps)
  })

  it('a plain step between merged edits does not forget the merge key', () => {
    const history = emptyHistory()
    pushCoalesced(history, 'name', 5000, () => 'a')
    pushStep(history, 'b', 5100)
    pushCoalesced(history, 'name', 5200, () => 'c')
    expect(history.undoStack).toEqual(['a', 'b'])
  })

  it.each([
    ['an undo', ['undo']],
    ['two undos and a redo', ['undo', 'undo', 'redo']],
  ])('an edit right after %s is a new step that empties the redo list', (_name, moves) => {
    const history = emptyHistory()
    pushCoalesced(history, 'name', 5000, () => 'before-typing')
    pushStep(history, 'second', 5010)
    for (const move of moves) (move === 'undo' ? undoStep : redoStep)(history, 'current')
    pushCoalesced(history, 'name', 5100, () => 'fresh')
    expect(history.undoStack[history.undoStack.length - 1]).toBe('fresh')
    expect(history.redoStack).toEqual([])
  })

  it('moves snapshots between the lists and answers null at either end', () => {
    const history = emptyHistory()
    expect(undoStep(history, 'x')).toBeNull()
    expect(redoStep(history, 'x')).toBeNull()
    pushStep(history, 'one', 1)
    pushStep(history, 'two', 2)
    expect(undoStep(history, 'three')).toBe('two')
    expect(undoStep(history, 'two')).toBe('one')
    expect(history.redoStack).toEqual(['three', 'two'])
    expect(redoStep(history, 'one')).toBe('two')
    expect(history.undoStack).toEqual(['one'])
    pushStep(history, 'new', 3)
    expect(history.redoStack).toEqual([])
  })
})
