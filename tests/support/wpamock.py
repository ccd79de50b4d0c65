'''wpa_supplicant for tests: interfaces that associate with access points by SSID.

Objects as wpa_supplicant shows them: the root object with its Interfaces, each
interface with State ("completed" once associated) and CurrentBSS, each BSS
with its SSID as bytes. Changes are told both ways wpa_supplicant tells them.
'''
import dbus
import dbusmock
from dbusmock import MOCK_IFACE

BUS_NAME = 'fi.w1.wpa_supplicant1'
MAIN_OBJ = '/fi/w1/wpa_supplicant1'
MAIN_IFACE = 'fi.w1.wpa_supplicant1'
SYSTEM_BUS = True

INTERFACE_IFACE = 'fi.w1.wpa_supplicant1.Interface'
BSS_IFACE = 'fi.w1.wpa_supplicant1.BSS'
PROPERTIES_IFACE = 'org.freedesktop.DBus.Properties'


def load(mock, _parameters):
    mock.AddProperties(MAIN_IFACE, {'Interfaces': dbus.Array([], signature='o')})
    mock.counter = 0


def _tell(obj, changed):
    obj.EmitSignal(PROPERTIES_IFACE, 'PropertiesChanged', 'sa{sv}as', [INTERFACE_IFACE, changed, []])
    obj.EmitSignal(INTERFACE_IFACE, 'PropertiesChanged', 'a{sv}', [changed])


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='o')
def AddInterface(self, ifname):
    self.counter += 1
    path = '%s/Interfaces/%d' % (MAIN_OBJ, self.counter)
    self.AddObject(path, INTERFACE_IFACE,
                   {'State': 'disconnected', 'CurrentBSS': dbus.ObjectPath('/'), 'Ifname': ifname}, [])
    interfaces = list(self.props[MAIN_IFACE]['Interfaces']) + [dbus.ObjectPath(path)]
    self.props[MAIN_IFACE]['Interfaces'] = dbus.Array(interfaces, signature='o')
    self.EmitSignal(MAIN_IFACE, 'InterfaceAdded', 'oa{sv}', [dbus.ObjectPath(path), {}])
    return path


@dbus.service.method(MOCK_IFACE, in_signature='ss', out_signature='o')
def Associate(self, interface, ssid):
    self.counter += 1
    path = '%s/BSSs/%d' % (interface, self.counter)
    self.AddObject(path, BSS_IFACE, {'SSID': dbus.ByteArray(ssid.encode('utf-8'))}, [])
    obj = dbusmock.get_object(interface)
    obj.props[INTERFACE_IFACE]['CurrentBSS'] = dbus.ObjectPath(path)
    obj.props[INTERFACE_IFACE]['State'] = 'completed'
    _tell(obj, {'CurrentBSS': dbus.ObjectPath(path), 'State': 'completed'})
    return path


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='')
def Disassociate(_self, interface):
    obj = dbusmock.get_object(interface)
    obj.props[INTERFACE_IFACE]['CurrentBSS'] = dbus.ObjectPath('/')
    obj.props[INTERFACE_IFACE]['State'] = 'disconnected'
    _tell(obj, {'CurrentBSS': dbus.ObjectPath('/'), 'State': 'disconnected'})
