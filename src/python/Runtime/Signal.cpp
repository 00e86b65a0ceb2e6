// tarqo.Runtime.Signal: the abstract kind of every signal, a traceable whose one member in
// Python is its data definition (whose class registers later, so signatures name it natively).
#include "python/Casters.h"
#include "python/Runtime/ModelBinding.h"

#include "Runtime/DataDefinition.h"
#include "Runtime/Signal.h"

namespace py = pybind11;

namespace tq {

void register_Runtime_Signal(const NamespaceLookup& lookup) {
	using namespace RuntimeModel;
	using Runtime::Signal;
	tq::class_<Signal, Runtime::Traceable> cls(
	    lookup("Runtime"), "Signal",
	    "A signal, which is an abstract quantity of information that has a definite value at a given point in time\n ");
	DefUnlockedProperty(cls, "Definition", &Signal::Definition,
	                    "Get the definition of the value of this signal. A signal may\n have no definition\n\t ");
}

} // namespace tq
