// A minimal X11 client for the program-level tests: what a window manager or a person would do
// to the program's windows on the virtual display (ask a window to close, minimise and restore
// it, move the pointer, click, hold a key), and what a screen sees the program draw (the areas
// of a window drawn anew), spoken over the display's local socket with no tool of its own.
import net from 'node:net'
import { spawnSync } from 'node:child_process'

const pad4 = (n) => (4 - (n % 4)) % 4

export class X11Connection {
  static async open(display) {
    const number = /^:(\d+)/.exec(display)?.[1]
    if (number === undefined) throw new Error(`not a local display: ${display}`)
    const conn = new X11Connection(net.createConnection(`/tmp/.X11-unix/X${number}`))
    await conn.#handshake()
    return conn
  }

  constructor(socket) {
    this.socket = socket
    this.buffer = Buffer.alloc(0)
    this.waiting = null
    socket.on('data', (d) => {
      this.buffer = Buffer.concat([this.buffer, d])
      this.#pump()
    })
    socket.on('error', (e) => this.waiting?.reject(e))
  }

  #pump() {
    if (!this.waiting) return
    const { need, resolve } = this.waiting
    const size = need(this.buffer)
    if (size === null || this.buffer.length < size) return
    const message = this.buffer.subarray(0, size)
    this.buffer = this.buffer.subarray(size)
    this.waiting = null
    resolve(message)
  }

  #read(need) {
    return new Promise((resolve, reject) => {
      this.waiting = { need, resolve, reject }
      this.#pump()
    })
  }

  async #handshake() {
    const hello = Buffer.alloc(12)
    hello[0] = 0x6c // little-endian
    hello.writeUInt16LE(11, 2)
    this.socket.write(hello)
    const setup = await this.#read((b) => (b.length < 8 ? null : 8 + 4 * b.readUInt16LE(6)))
    if (setup[0] !== 1) throw new Error(`the X server refused the connection: ${setup.subarray(8, 8 + setup[1])}`)
    this.idBase = setup.readUInt32LE(12)
    this.idMask = setup.readUInt32LE(16)
    this.idsTaken = 0
    const vendorLength = setup.readUInt16LE(24)
    const formats = setup[29]
    this.minKeycode = setup[34]
    this.maxKeycode = setup[35]
    this.root = setup.readUInt32LE(40 + vendorLength + pad4(vendorLength) + 8 * formats)
  }

  // Sends one request and answers its reply (handing events met before it to `onEvent`); throws
  // on an X error.
  async #request(bytes) {
    this.socket.write(bytes)
    for (;;) {
      const message = await this.#read((b) => (b.length < 32 ? null : b[0] === 1 ? 32 + 4 * b.readUInt32LE(4) : 32))
      if (message[0] === 1) return message
      if (message[0] === 0) throw new Error(`X error ${message[1]} for request ${message[10]}`)
      this.onEvent?.(message)
    }
  }

  // A round trip: every request sent before it has been carried out when it answers.
  sync() {
    const b = Buffer.alloc(4)
    b[0] = 43 // GetInputFocus
    b.writeUInt16LE(1, 2)
    return this.#request(b)
  }

  async atom(name) {
    const n = Buffer.byteLength(name)
    const b = Buffer.alloc(8 + n + pad4(n))
    b[0] = 16 // InternAtom
    b.writeUInt16LE(b.length / 4, 2)
    b.writeUInt16LE(n, 4)
    b.write(name, 8)
    return (await this.#request(b)).readUInt32LE(8)
  }

  // What a window manager sends when the user clicks a window's close button.
  async closeWindow(window) {
    const protocols = await this.atom('WM_PROTOCOLS')
    const deleteWindow = await this.atom('WM_DELETE_WINDOW')
    const b = Buffer.alloc(44)
    b[0] = 25 // SendEvent
    b.writeUInt16LE(11, 2)
    b.writeUInt32LE(window, 4)
    b[12] = 33 // ClientMessage
    b[13] = 32
    b.writeUInt32LE(window, 16)
    b.writeUInt32LE(protocols, 20)
    b.writeUInt32LE(deleteWindow, 24)
    this.socket.write(b)
    await this.sync()
  }

  // What a window manager does to a window the user minimises, and to one brought back: with no
  // manager that announces its own "hidden" state, GTK reads an unmap it did not ask for as
  // minimised.
  unmapWindow(window) {
    return this.#windowRequest(10, window) // UnmapWindow
  }

  mapWindow(window) {
    return this.#windowRequest(8, window) // MapWindow
  }

  async #windowRequest(opcode, window) {
    const b = Buffer.alloc(8)
    b[0] = opcode
    b.writeUInt16LE(2, 2)
    b.writeUInt32LE(window, 4)
    this.socket.write(b)
    await this.sync()
  }

  // An extension's request opcode and first event code.
  async #extension(name) {
    const b = Buffer.alloc(8 + name.length + pad4(name.length))
    b[0] = 98 // QueryExtension
    b.writeUInt16LE(b.length / 4, 2)
    b.writeUInt16LE(name.length, 4)
    b.write(name, 8)
    const reply = await this.#request(b)
    if (!reply[8]) throw new Error(`the X server has no ${name} extension`)
    return { opcode: reply[9], firstEvent: reply[10] }
  }

  async #xtest() {
    this.xtestOpcode ??= (await this.#extension('XTEST')).opcode
    return this.xtestOpcode
  }

  // Watches what is drawn into `window` from now on: `areas` gathers each area drawn anew as
  // {x, y, width, height, time} (time in the server's milliseconds), up to the last `sync()`.
  async watchDrawing(window) {
    const { opcode, firstEvent } = await this.#extension('DAMAGE')
    const version = Buffer.alloc(12)
    version[0] = opcode
    version[1] = 0 // DamageQueryVersion, which must come first
    version.writeUInt16LE(3, 2)
    version.writeUInt32LE(1, 4)
    version.writeUInt32LE(1, 8)
    await this.#request(version)
    const areas = []
    this.onEvent = (event) => {
      if ((event[0] & 0x7f) !== firstEvent) return // DamageNotify
      areas.push({
        x: event.readInt16LE(16),
        y: event.readInt16LE(18),
        width: event.readUInt16LE(20),
        height: event.readUInt16LE(22),
        time: event.readUInt32LE(12),
      })
    }
    const create = Buffer.alloc(16)
    create[0] = opcode
    create[1] = 1 // DamageCreate
    create.writeUInt16LE(4, 2)
    create.writeUInt32LE(this.idBase | (++this.idsTaken & this.idMask), 4)
    create.writeUInt32LE(window, 8)
    create[12] = 0 // each area as it is drawn
    this.socket.write(create)
    await this.sync()
    return areas
  }

  async #fake(type, detail, x = 0, y = 0) {
    const b = Buffer.alloc(36)
    b[0] = await this.#xtest()
    b[1] = 2 // FakeInput
    b.writeUInt16LE(9, 2)
    b[4] = type
    b[5] = detail
    b.writeUInt32LE(type === 6 ? this.root : 0, 12)
    b.writeInt16LE(x, 24)
    b.writeInt16LE(y, 26)
    this.socket.write(b)
  }

  async keycode(keysym) {
    const count = this.maxKeycode - this.minKeycode + 1
    const b = Buffer.alloc(8)
    b[0] = 101 // GetKeyboardMapping
    b.writeUInt16LE(2, 2)
    b[4] = this.minKeycode
    b[5] = count
    const reply = await this.#request(b)
    const perCode = reply[1]
    for (let i = 0; i < count * perCode; i++)
      if (reply.readUInt32LE(32 + 4 * i) === keysym) return this.minKeycode + Math.floor(i / perCode)
    throw new Error(`no key for keysym 0x${keysym.toString(16)}`)
  }

  // A click of `button` at a point of the screen, with the keys of `holdKeysyms` held down.
  async click(x, y, { button = 1, holdKeysyms = [] } = {}) {
    const keys = []
    for (const sym of holdKeysyms) keys.push(await this.keycode(sym))
    await this.#fake(6, 0, x, y) // MotionNotify, absolute
    for (const k of keys) await this.#fake(2, k)
    await this.#fake(4, button)
    await this.#fake(5, button)
    for (const k of keys.reverse()) await this.#fake(3, k)
    await this.sync()
  }

  close() {
    this.socket.destroy()
  }
}

export const keysyms = { controlLeft: 0xffe3, shiftLeft: 0xffe1 }

// The top-level windows titled `title`: [{id, x, y, width, height}], in stacking order.
export function windowsTitled(display, title) {
  const tree = spawnSync('xwininfo', ['-root', '-children'], {
    env: { ...process.env, DISPLAY: display },
    encoding: 'utf8',
    timeout: 10000,
  })
  if (tree.status !== 0) return []
  const found = []
  for (const line of tree.stdout.split('\n')) {
    const m = /^\s+(0x[0-9a-f]+) "(.*)": \(.*\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)/.exec(line)
    if (m && m[2] === title) found.push({ id: Number.parseInt(m[1], 16), width: +m[3], height: +m[4], x: +m[5], y: +m[6] })
  }
  return found
}
