from .Interface_pb2 import *
