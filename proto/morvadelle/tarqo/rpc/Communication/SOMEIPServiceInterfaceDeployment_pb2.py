from .Deployment_pb2 import *
