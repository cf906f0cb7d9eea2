# Runs the generator into OUT and compares its files with the committed ones.
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${GEN} ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nivale-gen failed (${rc})")
endif()
foreach(name nivale.dat nivale.xm)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/${name} ${SRC}/${name} RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "production/${name} differs from what the generator makes now; "
                        "regenerate it (cmake --build <build> --target production-regenerate) and commit it")
  endif()
endforeach()
