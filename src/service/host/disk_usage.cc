#include "service/host/disk_usage.h"

#include "platform/disk.h"

namespace service::host {

DiskStatus DiskUsage(const std::string& path) {
  auto size = platform::QueryVolumeSize(path);
  if (!size.ok()) return {};  // a folder that cannot be measured reads as an empty volume
  DiskStatus st;
  st.All = size->total;
  st.Free = size->total_free;
  st.Available = size->caller_free;
  st.Used = st.All >= st.Free ? st.All - st.Free : 0;
  return st;
}

}  // namespace service::host
