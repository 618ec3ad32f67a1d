# One case of the media checks at build time (cmake -P): Hello's DU folders and texts
# (samples/hello) copied into a scratch folder, one fault put into the copy, and the media
# assembled from it as velmora_add_media() assembles them; the case passes when the
# assembly is refused with a message that matches EXPECT and leaves no media behind.
#   CASE          the fault (see below)
#   SOURCE_DIR    the checkout
#   WORK          a scratch folder of the case's own (made anew)
#   MEDIA_SCRIPT, MEDIA_FILES, LAUNCHER, ENGINE, ACTION_CHECK, MEDIA_CHECK   as velmora_add_media()
#                 passes them
#   EXPECT        a regular expression the refusal's message matches (blanks and line feeds
#                 alike: CMake wraps a long message)
#   UNEXPECTED    optional: a regular expression the refusal's message must not match (what
#                 the case put into the copy that the check must let pass)
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
set(source "${WORK}/hello")
file(COPY "${SOURCE_DIR}/samples/hello/dunit" "${SOURCE_DIR}/samples/hello/texts" DESTINATION "${source}")
set(dunit "${source}/dunit")
set(texts "${source}/texts")
set(engine_texts "")
set(environment "")

function(edit file from to)
  file(READ "${file}" text)
  string(FIND "${text}" "${from}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the case ${CASE} finds no \"${from}\" in ${file}")
  endif()
  string(REPLACE "${from}" "${to}" text "${text}")
  file(WRITE "${file}" "${text}")
endfunction()

# The texts of a language in the copy: every English file again, in that language.
function(translate language)
  file(GLOB english "${texts}/*.lang_en.uitext.xml")
  foreach(file IN LISTS english)
    string(REPLACE ".lang_en." ".lang_${language}." translated "${file}")
    file(READ "${file}" text)
    string(REPLACE "langcode=\"en\"" "langcode=\"${language}\"" text "${text}")
    file(WRITE "${translated}" "${text}")
  endforeach()
  foreach(du hello.app-1.0-core-nu hello.product-1.0-core-nu)
    file(READ "${dunit}/${du}/actions/strings/en.uitext.xml" text)
    string(REPLACE "langcode=\"en\"" "langcode=\"${language}\"" text "${text}")
    file(WRITE "${dunit}/${du}/actions/strings/${language}.uitext.xml" "${text}")
  endforeach()
endfunction()

# A German language pack of the copy, as the sample's is made: Hello's one DU in German
# (its id in the locale de) and the pack's product seed, whose feature installs it.
function(add_german_pack)
  file(COPY "${dunit}/hello.app-1.0-core-nu/" DESTINATION "${dunit}/hello.app-1.0-de-nu")
  edit("${dunit}/hello.app-1.0-de-nu/seed.xml" "id=\"hello.app-1.0-core-nu\"" "id=\"hello.app-1.0-de-nu\"")
  file(WRITE "${dunit}/hello.product-1.0-de-nu/product.seed.xml" "<productSeed>
  <product id=\"hello.product-1.0-de-nu\" type=\"langpack\" revision=\"1.0.0.0\" defaultObjectModel=\"nu\"
           productShortName=\"Hello\" productType=\"suite\" installiverseId=\"hello.installiverse\"
           schemaVersion=\"4\" minimumVelmoraVersion=\"100\" sizeInCache=\"4096\">
    <feature id=\"root\" name=\"#feature.root.name#\" display=\"expand\">
      <feature id=\"app\" name=\"#feature.app.name#\">
        <instance id=\"app\">
          <deploymentUnitRef ref=\"hello.app-1.0-de\"/>
        </instance>
      </feature>
    </feature>
  </product>
  <productSequence/>
  <productSequence/>
  <productSequence/>
</productSeed>
")
endfunction()

set(product_seed "${dunit}/hello.product-1.0-core-nu/product.seed.xml")
if(CASE STREQUAL "MisspelledDUReference")
  edit("${dunit}/hello.product-1.0-core-nu/product.seed.xml" "ref=\"hello.app-1.0-core\"" "ref=\"hello.ap-1.0-core\"")
elseif(CASE STREQUAL "MissingRequiredDU")
  edit("${dunit}/setup.core-4.0-core-nu/seed.xml" "ref=\"setup.core.prime-4.0-core\"" "ref=\"setup.core.prme-4.0-core\"")
elseif(CASE STREQUAL "UnreadableSeed")
  edit("${dunit}/hello.app-1.0-core-nu/seed.xml" "</duseed>" "<duseed>")
elseif(CASE STREQUAL "MissingText")
  edit("${texts}/product.lang_en.uitext.xml" "<string id=\"feature.app.name\" value=\"Hello\"/>" "")
elseif(CASE STREQUAL "MissingSetupCore")
  file(REMOVE_RECURSE "${dunit}/setup.core-4.0-core-nu")
elseif(CASE STREQUAL "LanguageWithoutEngineTexts")
  translate(fr)
elseif(CASE STREQUAL "IncompleteEngineTexts")
  translate(fr)
  set(engine_texts "${WORK}/velmora.lang_fr.uitext.xml")
  file(WRITE "${engine_texts}" "<uitext><language langcode=\"fr\"/><context>
  <string id=\"Ok\" value=\"OK\"/>
</context></uitext>
")
elseif(CASE STREQUAL "UntranslatedText")
  translate(fr)
  file(COPY "${MEDIA_FILES}/velmora/uitext/velmora.lang_en.uitext.xml" DESTINATION "${WORK}/engine")
  file(READ "${WORK}/engine/velmora.lang_en.uitext.xml" text)
  string(REPLACE "langcode=\"en\"" "langcode=\"fr\"" text "${text}")
  set(engine_texts "${WORK}/engine/velmora.lang_fr.uitext.xml")
  file(WRITE "${engine_texts}" "${text}")
  edit("${texts}/InstallFolder.lang_fr.uitext.xml" "<string id=\"InstallFolder.refused\"" "<string id=\"InstallFolder.refusd\"")
elseif(CASE STREQUAL "TextIdWithNoIdCharacter")
  # Beside the id the engine never looks up, texts whose "#" is no id pass: "##" for a
  # "#", a "#" in prose, and an id that a property's value completes.
  edit("${product_seed}" "name=\"#feature.app.name#\"" "name=\"#feature.app-name#\"")
  edit("${product_seed}" "description=\"#feature.root.description#\"" "description=\"##a-b## #feature.root.description#\"")
  edit("${product_seed}" "description=\"#feature.app.description#\"" "description=\"#feature.app.description# (item #3 - 4)\"")
  edit("${product_seed}" "name=\"#feature.root.name#\"" "name=\"#feature.[Kind].name#\"")
elseif(CASE STREQUAL "LanguagePackWithoutItsSeed")
  add_german_pack()
  file(REMOVE_RECURSE "${dunit}/hello.product-1.0-de-nu")
elseif(CASE STREQUAL "LanguagePackOfAnotherInstalliverse")
  add_german_pack()
  edit("${dunit}/hello.product-1.0-de-nu/product.seed.xml" "installiverseId=\"hello.installiverse\"" "installiverseId=\"hallo.installiverse\"")
elseif(CASE STREQUAL "LanguagePackDULocalizingNoDU")
  add_german_pack()
  file(RENAME "${dunit}/hello.app-1.0-de-nu" "${dunit}/hello.tool-1.0-de-nu")
  edit("${dunit}/hello.tool-1.0-de-nu/seed.xml" "id=\"hello.app-1.0-de-nu\"" "id=\"hello.tool-1.0-de-nu\"")
  edit("${dunit}/hello.product-1.0-de-nu/product.seed.xml" "ref=\"hello.app-1.0-de\"" "ref=\"hello.tool-1.0-de\"")
elseif(CASE STREQUAL "FailingActionCheck")
  # The stand-in of the check's library answers what this variable says: 1, a failure.
  set(ENV{VELMORA_ACTIONCHECK_ANSWER} 1)
else()
  message(FATAL_ERROR "no case ${CASE}")
endif()

set(destination "${WORK}/media")
execute_process(
  COMMAND "${CMAKE_COMMAND}" "-DDESTINATION=${destination}" "-DMEDIA_FILES=${MEDIA_FILES}" "-DDUS=${dunit}"
          "-DTEXTS=${texts}" "-DENGINE_TEXTS=${engine_texts}" "-DLAUNCHER=${LAUNCHER}" "-DENGINE=${ENGINE}"
          "-DACTION_CHECK=${ACTION_CHECK}"
          "-DMEDIA_CHECK=${MEDIA_CHECK}" -P "${MEDIA_SCRIPT}"
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
string(REGEX REPLACE "[ \n]+" " " flat "${output}")
if(status EQUAL 0)
  message(FATAL_ERROR "the media of the case ${CASE} were not refused:\n${output}")
endif()
if(NOT flat MATCHES "${EXPECT}")
  message(FATAL_ERROR "the refusal of the case ${CASE} does not say \"${EXPECT}\":\n${output}")
endif()
if(UNEXPECTED AND flat MATCHES "${UNEXPECTED}")
  message(FATAL_ERROR "the refusal of the case ${CASE} says \"${UNEXPECTED}\", which it should let pass:\n${output}")
endif()
if(EXISTS "${destination}")
  message(FATAL_ERROR "the refused media of the case ${CASE} were left in ${destination}")
endif()
file(REMOVE_RECURSE "${WORK}")
