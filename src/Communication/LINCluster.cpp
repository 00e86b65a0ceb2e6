#include "Communication/LINCluster.h"

#include "Communication/ClusterBase.h"
#include "Communication/LINChannel.h"

namespace Communication {

namespace {

class LINClusterImpl final : public ClusterBase<LINCluster, LINChannel> {
public:
	LINClusterImpl() = default;
	explicit LINClusterImpl(const Configuration& config) : ClusterBase(config) {}
};

} // namespace

std::shared_ptr<LINCluster> LINCluster::New(const Configuration& config) {
	return std::make_shared<LINClusterImpl>(config);
}

} // namespace Communication
