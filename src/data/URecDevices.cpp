#include "data/URecDevices.h"

#include "data/Sqlite.h"

void UpdateDeviceAddress(sql::Database& db, const std::string& hostIp) {
  sql::Statement st(db, "update RecDevices set cip_address = :cip_address where nid = 1");
  st.BindName(":cip_address", hostIp);
  st.Run();
}
