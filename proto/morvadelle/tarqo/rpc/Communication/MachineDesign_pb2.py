from .Machine_pb2 import *
