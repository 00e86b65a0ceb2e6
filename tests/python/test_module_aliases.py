import importlib
import sys

import tarqo  # noqa: F401  (its load installs the aliases)


def test_former_triggering_module_is_the_generated_one():
    import MorvadelRPC.Communication.Triggering_pb2 as former
    from morvadelle.tarqo.rpc.Communication import Triggering_pb2 as generated

    assert former is generated
    assert importlib.import_module("MorvadelRPC.Communication.Triggering_pb2") is generated
    assert sys.modules["MorvadelRPC.Communication"].Triggering_pb2 is generated
    message = former.EthernetFrameTriggering()
    assert message.DESCRIPTOR.full_name == "morvadelle.tarqo.rpc.Communication.EthernetFrameTriggering"
