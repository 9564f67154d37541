-- Schema of the local database Data/record.db shipped with the program.
-- The build makes the file from this script when the program folder has none;
-- the program itself never creates these tables.
PRAGMA encoding = 'UTF-8';

BEGIN;

CREATE TABLE "RecordCall" ("I32_Id" INTEGER PRIMARY KEY AUTOINCREMENT, "U16_ChannelID" SMALLINT NOT NULL, "I8_CallingNumber" CHAR(16) NOT NULL, "I8_CalledNumber" CHAR(32) NOT NULL, "I64_StartingTime" LONG NOT NULL, "U32_RecordTime" INT NOT NULL, "U8_StartMode" TINYINT NOT NULL, "U8_StopMode" TINYINT NOT NULL, "U8_CallType" TINYINT NOT NULL, "I8_FileName" CHAR(64) NOT NULL, "U8_LevelSetUp" TINYINT NOT NULL, "I8_Text" TEXT, "option" TINYINT NOT NULL DEFAULT 0);
-- The record queries: the calls of seat numbers in a time range (with the duration and the
-- other number, so that a seat's count, statistics and pages reach their keys without
-- reading rows), and a time range (with every column the record filter tests, so that a
-- count over a time range reads no row). The program adds them to an older record.db that
-- lacks them and re-creates them whenever the synchronisation re-creates RecordCall.
CREATE INDEX "idx_RecordCall_Calling" ON "RecordCall" ("I8_CallingNumber", "I64_StartingTime", "U32_RecordTime", "I8_CalledNumber");
CREATE INDEX "idx_RecordCall_Called" ON "RecordCall" ("I8_CalledNumber", "I64_StartingTime", "U32_RecordTime", "I8_CallingNumber");
CREATE INDEX "idx_RecordCall_Filter" ON "RecordCall" ("I64_StartingTime", "U32_RecordTime", "I8_CallingNumber", "I8_CalledNumber", "U16_ChannelID", "U8_CallType", "U8_LevelSetUp");

CREATE TABLE "Customer" (
  "ID" INTEGER PRIMARY KEY AUTOINCREMENT,
  "cname" VARCHAR(50) NOT NULL DEFAULT '',
  "Sex" INTEGER NOT NULL DEFAULT 0,
  "company" VARCHAR(100) NOT NULL DEFAULT '',
  "cQQ" VARCHAR(50) NOT NULL DEFAULT '',
  "csid" VARCHAR(50) NOT NULL DEFAULT '',
  "cphone1" VARCHAR(50) NOT NULL DEFAULT '',
  "cphone2" VARCHAR(50) NOT NULL DEFAULT '',
  "cremark" VARCHAR(255) NOT NULL DEFAULT '',
  "create_time" VARCHAR(19) NOT NULL DEFAULT '',
  "modify_time" VARCHAR(19) NOT NULL DEFAULT '',
  "customer_type" INTEGER NOT NULL DEFAULT 0,
  "caddr" VARCHAR(100) NOT NULL DEFAULT ''
);
CREATE INDEX "idx_Customer_cphone1" ON "Customer" ("cphone1");
CREATE INDEX "idx_Customer_cphone2" ON "Customer" ("cphone2");
CREATE INDEX "idx_Customer_type" ON "Customer" ("customer_type");

CREATE TABLE "CustomerType" (
  "ID" INTEGER PRIMARY KEY AUTOINCREMENT,
  "ctypename" VARCHAR(50) NOT NULL DEFAULT '',
  "clevel" VARCHAR(255) NOT NULL DEFAULT '0.',
  "parent_id" INTEGER NOT NULL DEFAULT 0,
  "seq" INTEGER NOT NULL DEFAULT 0,
  "create_time" VARCHAR(19) NOT NULL DEFAULT '',
  "modify_time" VARCHAR(19) NOT NULL DEFAULT ''
);
CREATE INDEX "idx_CustomerType_clevel" ON "CustomerType" ("clevel");

-- The two password columns hold protected values, longer than the passwords.
CREATE TABLE "RecDevices" (
  "nid" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  "cip_address" VARCHAR(256),
  "cweb_user" VARCHAR(64),
  "cweb_password" TEXT,
  "cftp_user" VARCHAR(64),
  "cftp_password" TEXT,
  "download_time" DOUBLE NOT NULL DEFAULT 0,
  "auto_download" SMALLINT NOT NULL DEFAULT 0
);

-- Device 1 is the device the seat logs in to; the login writes its address.
INSERT INTO "RecDevices" ("nid", "cip_address", "cweb_user", "cweb_password", "cftp_user", "cftp_password", "download_time", "auto_download")
VALUES (1, '', '', NULL, '', NULL, 0, 0);

COMMIT;
