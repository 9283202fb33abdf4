# data/: the database, passwords, number texts, the clock and bill files; all of it core.
list(APPEND IMS_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/accounts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/archive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/backup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bills.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/db.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ini.cpp
  ${CMAKE_CURRENT_LIST_DIR}/login_backoff.cpp
  ${CMAKE_CURRENT_LIST_DIR}/numbers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/passwords.cpp
  ${CMAKE_CURRENT_LIST_DIR}/records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/schema.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shop_admin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shop_copy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shop_make.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shop_pictures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sqlite.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/takings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_rows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/till.cpp
)
