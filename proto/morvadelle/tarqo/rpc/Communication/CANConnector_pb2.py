from .Connector_pb2 import *
