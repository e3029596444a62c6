// Single instance on Windows: not claimed yet; every launch runs on its own.
#include "core/single_instance.hpp"

namespace orbel {

InstanceClaim claimSingleInstance(std::string_view, const LaunchNotice&, std::function<void(LaunchNotice)>)
{
    return InstanceClaim::Unclaimed;
}

} // namespace orbel
