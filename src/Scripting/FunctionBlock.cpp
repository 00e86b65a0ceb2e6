#include "Scripting/FunctionBlock.h"

namespace Scripting {

std::shared_ptr<FunctionBlock> FunctionBlock::New(const Configuration& config) {
	return std::shared_ptr<FunctionBlock>(new FunctionBlock(config));
}

} // namespace Scripting
