#!/usr/bin/python3
"""A fake Bluetooth service ("org.bluez") for tests and benchmarks, on a private D-Bus.

Usage: fake_bluez.py BUS_ADDRESS

It exposes what the program's BlueZ backend uses, shaped as BlueZ 5.66 does: the
object manager at "/", one adapter "/org/bluez/hci0", devices below it with their GATT
services and characteristics, PropertiesChanged signals from each object's path,
InterfacesAdded / InterfacesRemoved from "/". Peripherals it can play:

  ring      a Genki Wave ring: Wave API service and characteristic; answers the
            battery (2) and device-info (3) requests written to it as COBS frames,
            streams data-stream messages (id 1) at a set rate while subscribed; the
            tap value of message n is n / 2^20 and its send time is recorded
  microbit  a micro:bit with the six profile services the link uses (device
            information, accelerometer, magnetometer, button, IO pin, temperature)

The test drives it through "org.vorlet.test.FakeBlueZ" at "/test" (see the methods of
Control below); it records every write with its options, every filter and every
method call, and can answer every method with an error or with malformed values.
"""

import struct
import sys
import time

import dbus
import dbus.bus
import dbus.lowlevel
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

BLUEZ = "org.bluez"
ADAPTER = "org.bluez.Adapter1"
DEVICE = "org.bluez.Device1"
SERVICE = "org.bluez.GattService1"
CHRC = "org.bluez.GattCharacteristic1"
PROPS = "org.freedesktop.DBus.Properties"
OM = "org.freedesktop.DBus.ObjectManager"
CONTROL = "org.vorlet.test.FakeBlueZ"

WAVE_SERVICE = "65e9296c-8dfb-11ea-bc55-0242ac130003"
WAVE_CHRC = "65e92bb1-8dfb-11ea-bc55-0242ac130003"


def mb(x):
    return "e95d%s-251d-470a-a062-fa1922dfa9a8" % x


def base(x):
    return "0000%s-0000-1000-8000-00805f9b34fb" % x


MICROBIT_SERVICES = [
    (base("180a"), [(base("2a24"), ["read"], b"BBC micro:bit")]),
    (mb("0753"), [(mb("ca4b"), ["read", "notify"], bytes(6)), (mb("fb24"), ["read", "write"], b"\x14\x00")]),
    (mb("f2d8"), [(mb("fb11"), ["read", "notify"], bytes(6)), (mb("9715"), ["read", "notify"], b"\x00\x00")]),
    (mb("9882"), [(mb("da90"), ["read", "notify"], b"\x00"), (mb("da91"), ["read", "notify"], b"\x00")]),
    (mb("127b"), [(mb("8d00"), ["read", "write", "notify"], b""), (mb("5899"), ["read", "write"], bytes(4)),
                  (mb("b9fe"), ["read", "write"], bytes(4))]),
    (mb("6100"), [(mb("9250"), ["read", "notify"], b"\x15")]),
]


class Failed(dbus.DBusException):
    def __init__(self, name, message=""):
        dbus.DBusException.__init__(self, message)
        self._dbus_error_name = name


def cobs_encode(data):
    out, block = bytearray(), bytearray()
    for b in data:
        if b == 0:
            out.append(len(block) + 1)
            out += block
            block = bytearray()
        else:
            block.append(b)
            if len(block) == 254:
                out.append(255)
                out += block
                block = bytearray()
    out.append(len(block) + 1)
    out += block
    return bytes(out)


def cobs_decode(data):
    out, i = bytearray(), 0
    while i < len(data):
        code = data[i]
        if code == 0 or i + code > len(data):
            return None
        out += data[i + 1:i + code]
        i += code
        if code < 255 and i < len(data):
            out.append(0)
    return bytes(out)


def wave_message(msg_id, payload):
    return bytes([2, msg_id, len(payload) & 0xFF, len(payload) >> 8]) + bytes(payload)


def frame(message):
    return cobs_encode(message) + b"\x00"


def ay(data):
    return dbus.Array([dbus.Byte(b) for b in data], signature="y")


class Fake:
    """Shared state: the bus, the object manager, the scripting switches."""

    def __init__(self, bus):
        self.bus = bus
        self.objects = {}          # path -> Obj
        self.calls = []            # "Interface.Method path"
        self.filters = []          # SetDiscoveryFilter arguments, as text
        self.fail_everything = False
        self.malformed = False
        self.read_delay_ms = 5
        self.root = None


fake = None


class Obj(dbus.service.Object):
    """One object with its interfaces' properties, answering Properties itself."""

    def __init__(self, path):
        dbus.service.Object.__init__(self, fake.bus, path)
        self.path = path
        self.props = {}   # interface -> {name: value}
        fake.objects[path] = self

    def record(self, what):
        fake.calls.append("%s %s" % (what, self.path))
        if fake.fail_everything:
            raise Failed("org.bluez.Error.Failed", "Operation failed")

    def set(self, interface, changes, invalidated=()):
        self.props.setdefault(interface, {}).update(changes)
        for name in invalidated:
            self.props[interface].pop(name, None)
        self.PropertiesChanged(interface, dbus.Dictionary(changes, signature="sv"),
                               dbus.Array(list(invalidated), signature="s"))

    def remove(self):
        fake.objects.pop(self.path, None)
        fake.root.InterfacesRemoved(self.path, dbus.Array(list(self.props.keys()), signature="s"))
        self.remove_from_connection()

    def announce(self):
        fake.root.InterfacesAdded(self.path, self.interfaces())

    def interfaces(self):
        return dbus.Dictionary({i: dbus.Dictionary(p, signature="sv") for i, p in self.props.items()}, signature="sa{sv}")

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        try:
            return self.props[interface][name]
        except KeyError:
            raise Failed("org.freedesktop.DBus.Error.InvalidArgs", "No such property")

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return dbus.Dictionary(self.props.get(interface, {}), signature="sv")

    @dbus.service.method(PROPS, in_signature="ssv")
    def Set(self, interface, name, value):
        self.record("Set." + name)
        self.property_set(interface, name, value)

    def property_set(self, interface, name, value):
        raise Failed("org.freedesktop.DBus.Error.PropertyReadOnly", "Read only")

    @dbus.service.signal(PROPS, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass


class Root(dbus.service.Object):
    def __init__(self):
        dbus.service.Object.__init__(self, fake.bus, "/")

    @dbus.service.method(OM, in_signature="", out_signature="a{oa{sa{sv}}}")
    def GetManagedObjects(self):
        fake.calls.append("GetManagedObjects /")
        if fake.fail_everything:
            raise Failed("org.bluez.Error.Failed", "Operation failed")
        if fake.malformed:
            # Every property of the wrong type, and objects missing what they need.
            return {dbus.ObjectPath("/org/bluez/hci0"):
                        {ADAPTER: {"Address": dbus.Int32(5), "Powered": dbus.String("yes")}},
                    dbus.ObjectPath("/org/bluez/hci0/dev_F0_00_00_00_00_09"):
                        {DEVICE: {"Address": dbus.Boolean(True), "RSSI": dbus.String("-40"),
                                  "Name": dbus.Int16(3), "Connected": dbus.String("no")}},
                    dbus.ObjectPath("/org/bluez/hci0/dev_F0_00_00_00_00_09/service0001"):
                        {SERVICE: {}},
                    dbus.ObjectPath("/org/bluez/hci0/dev_F0_00_00_00_00_09/service0001/char0002"):
                        {CHRC: {"UUID": dbus.Int32(2), "Value": dbus.String("x")}}}
        return {dbus.ObjectPath(p): o.interfaces() for p, o in fake.objects.items()}

    @dbus.service.signal(OM, signature="oa{sa{sv}}")
    def InterfacesAdded(self, path, interfaces):
        pass

    @dbus.service.signal(OM, signature="oas")
    def InterfacesRemoved(self, path, interfaces):
        pass


class Adapter(Obj):
    def __init__(self):
        Obj.__init__(self, "/org/bluez/hci0")
        self.props[ADAPTER] = {"Address": dbus.String("00:1A:7D:DA:71:13"), "AddressType": dbus.String("public"),
                               "Name": dbus.String("fake"), "Alias": dbus.String("fake"),
                               "Powered": dbus.Boolean(True), "Discovering": dbus.Boolean(False),
                               "UUIDs": dbus.Array([], signature="s")}
        self.discovering = False
        self.devices = {}   # address -> Device

    def powered(self):
        return bool(self.props[ADAPTER]["Powered"])

    def property_set(self, interface, name, value):
        if interface == ADAPTER and name == "Powered":
            self.set_powered(bool(value))
        else:
            Obj.property_set(self, interface, name, value)

    def set_powered(self, on):
        if on == self.powered():
            return
        if not on:
            for d in self.devices.values():
                d.drop()
            self.discovering = False
            self.set(ADAPTER, {"Powered": dbus.Boolean(False), "Discovering": dbus.Boolean(False)})
        else:
            self.set(ADAPTER, {"Powered": dbus.Boolean(True)})

    @dbus.service.method(ADAPTER, in_signature="a{sv}")
    def SetDiscoveryFilter(self, options):
        self.record("SetDiscoveryFilter")
        if not self.powered():
            raise Failed("org.bluez.Error.NotReady", "Resource Not Ready")
        fake.filters.append(",".join("%s=%s" % (k, "|".join(v) if isinstance(v, dbus.Array) else v)
                                     for k, v in sorted(options.items())))

    @dbus.service.method(ADAPTER)
    def StartDiscovery(self):
        self.record("StartDiscovery")
        if not self.powered():
            raise Failed("org.bluez.Error.NotReady", "Resource Not Ready")
        if not self.discovering:
            self.discovering = True
            self.set(ADAPTER, {"Discovering": dbus.Boolean(True)})

    @dbus.service.method(ADAPTER)
    def StopDiscovery(self):
        self.record("StopDiscovery")
        if not self.discovering:
            raise Failed("org.bluez.Error.Failed", "No discovery started")
        self.discovering = False
        self.set(ADAPTER, {"Discovering": dbus.Boolean(False)})
        for d in self.devices.values():
            if d.exported and "RSSI" in d.props[DEVICE]:
                d.set(DEVICE, {}, ["RSSI"])


class Characteristic(Obj):
    def __init__(self, device, service_path, index, uuid, flags, value):
        Obj.__init__(self, "%s/char%04x" % (service_path, index))
        self.device = device
        self.uuid = uuid
        self.props[CHRC] = {"UUID": dbus.String(uuid), "Service": dbus.ObjectPath(service_path),
                            "Value": ay(value), "Flags": dbus.Array(flags, signature="s"),
                            "MTU": dbus.UInt16(device.mtu)}
        if "notify" in flags or "indicate" in flags:
            self.props[CHRC]["Notifying"] = dbus.Boolean(False)
        self.value = bytes(value)
        self.notifying = False

    def notify(self, data):
        """One notification: a change of Value, sent while subscribed and connected."""
        if not (self.notifying and self.device.connected):
            return False
        self.value = bytes(data)
        if fake.malformed:
            self.set(CHRC, {"Value": dbus.String("not bytes")})
        else:
            self.set(CHRC, {"Value": ay(data)})
        return True

    @dbus.service.method(CHRC, in_signature="a{sv}", out_signature=None, async_callbacks=("ok", "err"))
    def ReadValue(self, options, ok, err):
        try:
            self.record("ReadValue")
            if not self.device.connected:
                raise Failed("org.bluez.Error.Failed", "Not connected")
        except dbus.DBusException as e:
            err(e)
            return

        def answer():
            if not self.device.connected:
                err(Failed("org.bluez.Error.Failed", "Not connected"))
                return False
            # As the service does: the answer updates Value and is signalled first.
            self.props[CHRC]["Value"] = ay(self.value)
            self.PropertiesChanged(CHRC, dbus.Dictionary({"Value": ay(self.value)}, signature="sv"),
                                   dbus.Array([], signature="s"))
            ok(dbus.String("not bytes") if fake.malformed else ay(self.value))
            return False

        GLib.timeout_add(fake.read_delay_ms, answer)

    @dbus.service.method(CHRC, in_signature="aya{sv}")
    def WriteValue(self, value, options):
        self.record("WriteValue")
        if not self.device.connected:
            raise Failed("org.bluez.Error.Failed", "Not connected")
        kind = str(options.get("type", ""))
        data = bytes(value)
        self.device.writes.append((self.uuid, kind, data))
        self.device.written(self, data)

    @dbus.service.method(CHRC)
    def StartNotify(self):
        self.record("StartNotify")
        if "Notifying" not in self.props[CHRC]:
            raise Failed("org.bluez.Error.NotSupported", "Operation is not supported")
        if not self.device.connected:
            raise Failed("org.bluez.Error.NotConnected", "Not Connected")
        if not self.notifying:
            self.notifying = True
            self.set(CHRC, {"Notifying": dbus.Boolean(True)})
            self.device.subscribed(self)

    @dbus.service.method(CHRC)
    def StopNotify(self):
        self.record("StopNotify")
        if not self.notifying:
            raise Failed("org.bluez.Error.Failed", "No notify session started")
        self.notifying = False
        self.set(CHRC, {"Notifying": dbus.Boolean(False)})


class Device(Obj):
    def __init__(self, adapter, address, name, kind):
        Obj.__init__(self, "%s/dev_%s" % (adapter.path, address.replace(":", "_")))
        self.adapter = adapter
        self.address = address
        self.kind = kind
        self.name = name
        self.props[DEVICE] = {"Address": dbus.String(address), "AddressType": dbus.String("random"),
                              "Alias": dbus.String(name or address.replace(":", "-")),
                              "Adapter": dbus.ObjectPath(adapter.path), "Paired": dbus.Boolean(False),
                              "Connected": dbus.Boolean(False), "ServicesResolved": dbus.Boolean(False),
                              "UUIDs": dbus.Array([], signature="s")}
        if name:
            self.props[DEVICE]["Name"] = dbus.String(name)
        if kind == "ring":
            # The ring advertises its service; the micro:bit advertises none.
            self.props[DEVICE]["UUIDs"] = dbus.Array([WAVE_SERVICE], signature="s")
        self.exported = False        # InterfacesAdded sent
        self.in_range = True
        self.connected = False
        self.gatt = []               # Obj of services and characteristics, once resolved
        self.chrcs = {}              # uuid -> Characteristic
        self.writes = []
        self.connect_errors = []     # (name, message) for the next Connect calls
        self.accepts = True
        self.mtu = 247
        self.rate_hz = 0.0
        self.stream_start = 0.0
        self.sent = 0
        self.send_times = []
        self.inbox = bytearray()
        self.stream_generation = 0
        adapter.devices[address] = self
        # Nothing is known of it until a scan sees it.
        fake.objects.pop(self.path, None)
        self.remove_from_connection()
        self.registered = False

    def register(self):
        if not self.registered:
            self.add_to_connection(fake.bus, self.path)
            self.registered = True

    def advertise(self):
        """One advertisement report while discovery runs."""
        if not (self.in_range and self.adapter.discovering and not self.connected and self.adapter.powered()):
            return
        if not self.exported:
            self.register()
            self.props[DEVICE]["RSSI"] = dbus.Int16(-52)
            self.exported = True
            fake.objects[self.path] = self
            self.announce()
        else:
            self.set(DEVICE, {"RSSI": dbus.Int16(-52)})

    def set_name(self, name):
        self.name = name
        if self.exported:
            self.set(DEVICE, {"Name": dbus.String(name), "Alias": dbus.String(name)})
        else:
            self.props[DEVICE]["Name"] = dbus.String(name)
            self.props[DEVICE]["Alias"] = dbus.String(name)

    def build_gatt(self):
        if self.gatt:
            return
        if self.kind == "ring":
            layout = [(WAVE_SERVICE, [(WAVE_CHRC, ["read", "write", "write-without-response", "notify"], b"")])]
        else:
            layout = MICROBIT_SERVICES
        index = 1
        for suuid, chrcs in layout:
            spath = "%s/service%04x" % (self.path, index)
            s = Obj(spath)
            s.props[SERVICE] = {"UUID": dbus.String(suuid), "Primary": dbus.Boolean(True),
                                "Device": dbus.ObjectPath(self.path), "Includes": dbus.Array([], signature="o")}
            self.gatt.append(s)
            s.announce()
            index += 1
            for cuuid, flags, value in chrcs:
                c = Characteristic(self, spath, index, cuuid, flags, value)
                self.gatt.append(c)
                self.chrcs[cuuid] = c
                c.announce()
                index += 2

    @dbus.service.method(DEVICE, async_callbacks=("ok", "err"))
    def Connect(self, ok, err):
        try:
            self.record("Connect")
            if self.connect_errors:
                name, message = self.connect_errors.pop(0)
                raise Failed(name, message)
            if not self.adapter.powered():
                raise Failed("org.bluez.Error.NotReady", "Resource Not Ready")
        except dbus.DBusException as e:
            err(e)
            return
        if self.connected:
            ok()
            return
        if not self.accepts:
            return   # never answered: the caller's time-out ends it

        def up():
            if not (self.in_range and self.adapter.powered()):
                err(Failed("org.bluez.Error.Failed", "le-connection-abort-by-local"))
                return False
            self.connected = True
            self.set(DEVICE, {"Connected": dbus.Boolean(True)})
            ok()   # the answer comes before the services are resolved, as with BlueZ
            self.build_gatt()
            self.set(DEVICE, {"ServicesResolved": dbus.Boolean(True)})
            return False

        GLib.timeout_add(5, up)

    @dbus.service.method(DEVICE)
    def Disconnect(self):
        self.record("Disconnect")
        self.drop()

    def drop(self):
        if not self.connected:
            return
        self.connected = False
        self.stream_generation += 1
        for o in self.gatt:
            if isinstance(o, Characteristic) and o.notifying:
                o.notifying = False
                o.set(CHRC, {"Notifying": dbus.Boolean(False)})
        self.set(DEVICE, {"Connected": dbus.Boolean(False), "ServicesResolved": dbus.Boolean(False)})

    def vanish(self):
        """Out of range and forgotten by the service: InterfacesRemoved, children first."""
        self.drop()
        self.in_range = False
        if not self.exported:
            return
        for o in reversed(self.gatt):
            o.remove()
        self.gatt, self.chrcs = [], {}
        self.exported = False
        self.props[DEVICE].pop("RSSI", None)
        fake.objects.pop(self.path, None)
        fake.root.InterfacesRemoved(self.path, dbus.Array([DEVICE, PROPS], signature="s"))
        self.remove_from_connection()
        self.registered = False

    # The ring's firmware, as far as the tests need it.
    def subscribed(self, chrc):
        if self.kind == "ring" and self.rate_hz > 0:
            self.start_stream()

    def written(self, chrc, data):
        if self.kind != "ring":
            return
        for b in data:
            if b != 0:
                self.inbox.append(b)
                continue
            message = cobs_decode(bytes(self.inbox))
            self.inbox = bytearray()
            if message is None or len(message) < 4:
                continue
            if message[1] == 2:
                payload = bytearray(9)
                payload[4:8] = bytes.fromhex("0000ae42")   # 87.0 %
                payload[8] = 1
                self.send_message(wave_message(2, payload))
            elif message[1] == 3:
                self.send_message(wave_message(3, [1, 7, 5, 0, 0, 0]))

    def send_message(self, message):
        c = self.chrcs.get(WAVE_CHRC)
        if c is None:
            return False
        data = frame(message)
        piece = self.mtu - 3
        ok = True
        for i in range(0, len(data), piece):
            ok = c.notify(data[i:i + piece]) and ok
        return ok

    def start_stream(self):
        self.stream_generation += 1
        self.stream_start = time.monotonic()
        self.sent = 0
        generation = self.stream_generation
        GLib.timeout_add(1, lambda: self.stream_tick(generation))

    def stream_tick(self, generation):
        if self.rate_hz <= 0 or not self.connected or generation != self.stream_generation:
            return False
        # As many messages as the clock says are due: GLib timers drift.
        due = int((time.monotonic() - self.stream_start) * self.rate_hz)
        while self.sent < due:
            n = len(self.send_times)
            payload = bytearray(97)
            payload[93:97] = struct.pack("<f", n / 1048576.0)
            self.send_times.append(time.monotonic_ns())
            self.send_message(wave_message(1, payload))
            self.sent += 1
        return True


class Control(dbus.service.Object):
    """The test's handle on the fake."""

    def __init__(self, adapter):
        dbus.service.Object.__init__(self, fake.bus, "/test")
        self.adapter = adapter

    def device(self, address):
        try:
            return self.adapter.devices[address]
        except KeyError:
            raise Failed("org.vorlet.test.Error.NoDevice", address)

    @dbus.service.method(CONTROL, in_signature="sss")
    def AddDevice(self, kind, address, name):
        Device(self.adapter, address, name, kind)

    @dbus.service.method(CONTROL, in_signature="ss")
    def SetName(self, address, name):
        self.device(address).set_name(name)

    @dbus.service.method(CONTROL, in_signature="s")
    def Advertise(self, address):
        self.device(address).advertise()

    @dbus.service.method(CONTROL, in_signature="u")
    def AdvertiseAll(self, repeat):
        for _ in range(repeat):
            for d in list(self.adapter.devices.values()):
                d.advertise()

    @dbus.service.method(CONTROL, in_signature="s")
    def Vanish(self, address):
        self.device(address).vanish()

    @dbus.service.method(CONTROL, in_signature="s")
    def Return(self, address):
        self.device(address).in_range = True

    @dbus.service.method(CONTROL, in_signature="s")
    def DropConnection(self, address):
        self.device(address).drop()

    @dbus.service.method(CONTROL, in_signature="b")
    def SetPowered(self, on):
        self.adapter.set_powered(bool(on))

    @dbus.service.method(CONTROL, in_signature="sss")
    def FailNextConnect(self, address, name, message):
        self.device(address).connect_errors.append((str(name), str(message)))

    @dbus.service.method(CONTROL, in_signature="sb")
    def SetAccepts(self, address, accepts):
        self.device(address).accepts = bool(accepts)

    @dbus.service.method(CONTROL, in_signature="sq")
    def SetMtu(self, address, mtu):
        d = self.device(address)
        d.mtu = int(mtu)
        for o in d.gatt:
            if isinstance(o, Characteristic):
                o.set(CHRC, {"MTU": dbus.UInt16(mtu)})

    @dbus.service.method(CONTROL, in_signature="ssay", out_signature="b")
    def Notify(self, address, uuid, data):
        c = self.device(address).chrcs.get(str(uuid))
        return bool(c is not None and c.notify(bytes(data)))

    @dbus.service.method(CONTROL, in_signature="ssay")
    def SetValue(self, address, uuid, data):
        c = self.device(address).chrcs.get(str(uuid))
        if c is not None:
            c.value = bytes(data)

    @dbus.service.method(CONTROL, in_signature="say", out_signature="b")
    def SendWaveMessage(self, address, message):
        return bool(self.device(address).send_message(bytes(message)))

    @dbus.service.method(CONTROL, in_signature="sd")
    def Stream(self, address, hz):
        d = self.device(address)
        d.rate_hz = float(hz)
        c = d.chrcs.get(WAVE_CHRC)
        if hz > 0 and c is not None and c.notifying:
            d.start_stream()

    @dbus.service.method(CONTROL, in_signature="s", out_signature="at")
    def SendTimes(self, address):
        return dbus.Array(self.device(address).send_times, signature="t")

    @dbus.service.method(CONTROL, in_signature="s", out_signature="a(ssay)")
    def Writes(self, address):
        return dbus.Array([(u, k, ay(v)) for u, k, v in self.device(address).writes], signature="(ssay)")

    @dbus.service.method(CONTROL, in_signature="ss", out_signature="b")
    def IsNotifying(self, address, uuid):
        c = self.device(address).chrcs.get(str(uuid))
        return bool(c is not None and c.notifying and self.device(address).connected)

    @dbus.service.method(CONTROL, in_signature="", out_signature="as")
    def Calls(self):
        return dbus.Array(fake.calls, signature="s")

    @dbus.service.method(CONTROL, in_signature="", out_signature="as")
    def Filters(self):
        return dbus.Array(fake.filters, signature="s")

    @dbus.service.method(CONTROL, in_signature="bb")
    def SetHostile(self, fail_everything, malformed):
        fake.fail_everything = bool(fail_everything)
        fake.malformed = bool(malformed)

    @dbus.service.method(CONTROL, in_signature="")
    def EmitGarbage(self):
        """Signals of the right names with the wrong shapes, from the service's paths."""
        def emit(path, interface, member, signature, *args):
            m = dbus.lowlevel.SignalMessage(path, interface, member)
            m.append(signature=signature, *args)
            fake.bus.send_message(m)

        for path in list(fake.objects.keys()):
            emit(path, PROPS, "PropertiesChanged", "is", 1, "x")
            emit(path, PROPS, "PropertiesChanged", "sa{ss}as", CHRC, {"Value": "x"}, [])
            emit(path, PROPS, "PropertiesChanged", "sa{sv}as", DEVICE,
                 {"Connected": dbus.String("yes"), "RSSI": dbus.Int32(-40), "Name": dbus.Int32(1)}, [])
            emit(path, PROPS, "PropertiesChanged", "sa{sv}as", CHRC,
                 {"Value": dbus.String("x"), "MTU": dbus.Int64(1)}, [])
            emit(path, PROPS, "PropertiesChanged", "sa{sv}as", ADAPTER, {"Powered": dbus.String("no")}, [])
        emit("/", OM, "InterfacesAdded", "si", "/org/bluez/hci0/dev_00", 3)
        emit("/", OM, "InterfacesAdded", "oa{sa{sv}}", "/org/bluez/hci0/dev_01", {DEVICE: {"Address": dbus.Int32(1)}})
        emit("/", OM, "InterfacesRemoved", "i", 3)

    @dbus.service.method(CONTROL, in_signature="u")
    def SetReadDelay(self, ms):
        fake.read_delay_ms = int(ms)


def main():
    global fake
    DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(sys.argv[1])
    fake = Fake(bus)
    fake.root = Root()
    adapter = Adapter()
    Control(adapter)

    # Scans report every device in range every 50 ms, as advertising does.
    def scan_tick():
        for d in list(adapter.devices.values()):
            d.advertise()
        return True

    GLib.timeout_add(50, scan_tick)
    name = dbus.service.BusName(BLUEZ, bus, do_not_queue=True)   # owned while referenced
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name


if __name__ == "__main__":
    main()
