#include "customers/UCustomerStore.h"

#include "data/Sqlite.h"

namespace {

// What a save stores besides the times: name, sex, company, QQ, identity number,
// the two phone numbers, the remark, the type and the address.
void BindDetails(sql::Statement& st, const TCustomerInfo& info) {
  st.BindName(":name", info.Name.str())
      .BindName(":sex", info.Sex)
      .BindName(":company", info.Company.str())
      .BindName(":qq", info.QQ.str())
      .BindName(":csid", info.SID.str())
      .BindName(":phone1", info.Phone1.str())
      .BindName(":phone2", info.Phone2.str())
      .BindName(":remark", info.Remark.str())
      .BindName(":ctype", info.TypeID)
      .BindName(":addr", info.Address.str());
}

}  // namespace

bool SaveCustomer(sql::Database& db, const TCustomerInfo& Info, const std::string& Now) {
  // The customer book is the seat's own: its changes survive a power cut.
  sql::DurableCommits durable(db);
  if (Info.ID < 0) {
    sql::Statement st(db,
                      "insert into Customer(cname, Sex, company, cQQ, csid, cphone1, cphone2, cremark, "
                      "create_time, modify_time, customer_type, caddr) Values(:name, :sex, :company, :qq, "
                      ":csid, :phone1, :phone2, :remark, :ctime, :mtime, :ctype, :addr)");
    BindDetails(st, Info);
    st.BindName(":ctime", Now).BindName(":mtime", Now);
    st.Run();
    return true;
  }
  sql::Statement st(db,
                    "update Customer set cname = :name, Sex = :sex, company = :company, cQQ = :qq, "
                    "csid = :csid, cphone1 = :phone1, cphone2 = :phone2, cremark = :remark, "
                    "modify_time = :mtime, customer_type = :ctype, caddr = :addr where ID = :id");
  BindDetails(st, Info);
  st.BindName(":mtime", Now).BindName(":id", Info.ID);
  st.Run();
  return db.Changes() > 0;
}
