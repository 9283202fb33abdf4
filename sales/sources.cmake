# sales/: the bill viewer, a window.
list(APPEND IMS_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/sales.h
  ${CMAKE_CURRENT_LIST_DIR}/sales.cpp
)
