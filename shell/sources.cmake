# shell/: the login window and the no-shop window are windows; main.cpp is the program ims
# itself.
list(APPEND IMS_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/display.h
  ${CMAKE_CURRENT_LIST_DIR}/display.cpp
  ${CMAKE_CURRENT_LIST_DIR}/login.h
  ${CMAKE_CURRENT_LIST_DIR}/login.cpp
  ${CMAKE_CURRENT_LIST_DIR}/no_shop.h
  ${CMAKE_CURRENT_LIST_DIR}/no_shop.cpp
)
set(IMS_MAIN_SOURCE ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
