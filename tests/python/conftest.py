import os
import pathlib

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("TARQO_BUILD_DIR", ROOT / "build"))


@pytest.fixture(scope="session")
def build_dir():
    return BUILD


@pytest.fixture(scope="session")
def module_path():
    import tarqo

    return pathlib.Path(tarqo.__file__)


@pytest.fixture
def app():
    """An application initialised without a setup, freed after the test."""
    import tarqo

    app = tarqo.Core.Application.New()
    app.Initialize(False)
    yield app
    app.Free()
