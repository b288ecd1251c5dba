# Scripted keys and no screen: the backend every other one is compared with.
target_sources(telvora_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/headless.cpp)
