'''iwd for tests: Wi-Fi stations that connect to networks by name.

Objects as iwd shows them: an ObjectManager at "/", each station an object with
net.connman.iwd.Station (State, ConnectedNetwork while connected), each network
an object with net.connman.iwd.Network (Name, Connected).
'''
import dbus
import dbusmock
from dbusmock import MOCK_IFACE

BUS_NAME = 'net.connman.iwd'
MAIN_OBJ = '/'
MAIN_IFACE = 'net.connman.iwd.Daemon'
SYSTEM_BUS = True
IS_OBJECT_MANAGER = True

STATION_IFACE = 'net.connman.iwd.Station'
NETWORK_IFACE = 'net.connman.iwd.Network'
PROPERTIES_IFACE = 'org.freedesktop.DBus.Properties'


def load(mock, _parameters):
    mock.networks = 0


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='o')
def AddStation(self, name):
    path = '/net/connman/iwd/0/' + name
    self.AddObject(path, STATION_IFACE, {'State': 'disconnected', 'Scanning': False}, [])
    self.object_manager_emit_added(path)
    return path


@dbus.service.method(MOCK_IFACE, in_signature='ss', out_signature='o')
def Connect(self, station, name):
    self.networks += 1
    path = '%s/%d_open' % (station, self.networks)
    self.AddObject(path, NETWORK_IFACE,
                   {'Name': name, 'Connected': True, 'Device': dbus.ObjectPath(station), 'Type': 'open'}, [])
    self.object_manager_emit_added(path)
    obj = dbusmock.get_object(station)
    obj.props[STATION_IFACE]['ConnectedNetwork'] = dbus.ObjectPath(path)
    obj.props[STATION_IFACE]['State'] = 'connected'
    obj.EmitSignal(PROPERTIES_IFACE, 'PropertiesChanged', 'sa{sv}as',
                   [STATION_IFACE, {'State': 'connected', 'ConnectedNetwork': dbus.ObjectPath(path)}, []])
    return path


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='')
def Disconnect(_self, station):
    # iwd drops ConnectedNetwork altogether while not connected.
    obj = dbusmock.get_object(station)
    obj.props[STATION_IFACE].pop('ConnectedNetwork', None)
    obj.props[STATION_IFACE]['State'] = 'disconnected'
    obj.EmitSignal(PROPERTIES_IFACE, 'PropertiesChanged', 'sa{sv}as',
                   [STATION_IFACE, {'State': 'disconnected'}, ['ConnectedNetwork']])
