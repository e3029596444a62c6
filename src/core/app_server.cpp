// Placeholder until the HTTP core lands.
#include "core/app.hpp"

namespace orbel {

ServerHealth App::CheckServerHealth(const std::string& url)
{
    return ServerHealth{.URL = url, .Error = "서버 연결 불가 (타임아웃 또는 오프라인)"};
}

std::vector<ServerHealth> App::CheckCandidateServers() { return {}; }

std::expected<UpdateCheckResponse, Error> App::CheckForUpdate()
{
    return std::unexpected(Error{"서버 확인 실패: not built yet"});
}

} // namespace orbel
