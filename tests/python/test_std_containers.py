"""The standard container classes of tarqo.std bound so far: their names, members acting on
the instance's own container, the buffer protocol of Bytes and the map class."""

import pytest

import tarqo

std = tarqo.std

VECTORS = {
    "Bytes": [1, 2, 255],
    "vector_unsigned_short": [1, 65535],
    "vector_std::variant_812cc5e5c3": [1, 2.5, "x"],
    "vector_std::pair_90e1eb347f": [(1, 2), (3, 4)],
    "vector_unsigned_int": [0, 2 ** 32 - 1],
    "vector_std::vector_38df617c4b": [[1, 2], [3]],
    "vector_std_string": ["a", "b"],
    "vector_std::shared_ptr_9c3bcb77d9": [None],
    "vector_std::shared_ptr_0f4972883c": [None],
    "vector_std::shared_ptr_55daa03b1d": [None],
    "vector_Runtime::Point::Consuming_1edf1860a4": [tarqo.Runtime.Point.Consuming_1edf1860a4()],
    "vector_std::shared_ptr_1edf1860a4": [None],
}


@pytest.mark.parametrize("name", VECTORS)
def test_vector_members_act_on_the_instance(name):
    cls = getattr(std, name)
    items = VECTORS[name]
    v = cls(items)
    assert len(v) == len(items) and bool(v) and not cls()
    copy = cls(v)
    v.append(items[0])
    assert len(v) == len(items) + 1 and len(copy) == len(items)
    assert type(v[0:1]) is cls and len(v[0:1]) == 1
    v.extend(copy)
    del v[0]
    assert len(v) == 2 * len(items)
    v.clear()
    with pytest.raises(IndexError):
        v.pop()
    with pytest.raises(IndexError):
        v[5]


def test_element_conversion_equality_and_repr():
    v = std.vector_unsigned_int([1, 2, 3])
    assert v == std.vector_unsigned_int([1, 2, 3]) and v[-1] == 3 and 2 in v and v.count(2) == 1
    with pytest.raises(TypeError):
        v.append(-1)
    with pytest.raises(ValueError):
        v.remove(9)
    assert list(v) == [1, 2, 3]
    assert repr(std.vector_std_string(["a", "b"])) == "vector_std_string[a, b]"
    assert "__repr__" not in vars(getattr(std, "vector_std::pair_90e1eb347f"))


def test_point_vectors_share_their_points(app):
    sig = tarqo.Runtime.SystemSignal.New()
    point = sig.NewPoint(1, None, True, tarqo.Runtime.Timestamp()).Point
    v = getattr(std, "vector_std::shared_ptr_1edf1860a4")([point, point])
    assert v[0] is point and v.count(point) == 2
    cache = tarqo.Runtime.PointCache(tarqo.Runtime.Environment().OnPoint)
    assert type(cache.PullLatestValues()) is list


def test_bytes_buffer_protocol():
    b = std.Bytes(b"abc")
    assert len(b) == 3 and bytes(b) == b"abc" and memoryview(b).format == "B"
    memoryview(b)[0] = ord("z")
    assert b[0] == ord("z")
    with pytest.raises(TypeError, match=r"^Format mismatch \(Python: "):
        std.Bytes(memoryview(b"ab").cast("b"))


def test_map_class():
    m = std.map_std_string_std_string()
    assert not m
    m["k"] = "v"
    m["a"] = "b"
    assert repr(m) == "map_std_string_std_string{a: b, k: v}" and len(m) == 2
    assert list(m) == ["a", "k"] and list(m.values()) == ["b", "v"] and list(m.items()) == [("a", "b"), ("k", "v")]
    assert "k" in m.keys() and 1 not in m
    with pytest.raises(TypeError):
        m[1]
    with pytest.raises(KeyError):
        del m["missing"]
    del m["k"]
    assert len(m) == 1
