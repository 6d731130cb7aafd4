/*
 * Looks up interface texts by their English wording and fills in named placeholders. The language
 * is taken from the environment at first use, reduced to a supported two-letter code and cached
 * under a mutex; each translation then searches that language's table and falls back to the
 * English text itself. Translating and filling in are separate steps: the tables keep markers such
 * as {version}, so the translated text has to be passed on with its values. All texts are handled
 * as UTF-8 bytes.
 */
#include "appkit/Localisation.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace kestrune::appkit
{
namespace
{
using Row = LanguageRow;

// These texts are both the English wording and the lookup keys, so a caller's text must match one
// byte for byte, markers and punctuation included, or it stays English. The tables below refer to
// them by position: a key put in the middle shifts the later ones, and each table's rows must be
// renumbered with it. The host macro has to be a string literal, as the compiler joins it to its
// neighbours; key and translations use the same macro and so name the same host.
constexpr const char* englishKeys[] = {
    "{product} {version} ({format}). Click for updates",
    "Check for updates",
    "Automatically, once a day",
    "Asks GitHub for the latest release. Nothing is sent to us.",
    "The request goes to " QUEN_FEED_WEB_HOST ", which sees your IP address and this product's name and version. Nothing reaches the maker, and the versions are compared here on your machine.",
    "Asks {site} for the latest release.",
    "The request goes to {site}, the maker's site, which sees your IP address and this product's name and version. Nothing else is sent, and the versions are compared here on your machine.",
    "Like the app?",
    "Close",
    "Copy build stamp",
    "copied",
    "Checking for updates",
    "Could not check (offline?)",
    "Up to date",
    "Update available: v{version}, download",
    "Latest release: v{version}, download",
    "Download",
};

// Each row pairs a key with its translation, and the index must be that of the English text with
// the same meaning: the compiler can't notice a swapped pair, which would show a wrong sentence. A
// row left out is harmless to the lookup, which then gives the English text. Markers in braces are
// names matched by the code, so they stay untranslated, though they may move within the sentence.
// This table addresses the user formally ("Ihre", "Ihnen").
constexpr Row deRows[] = {
    { englishKeys[0], "{product} {version} ({format}). Klicken für Updates" },
    { englishKeys[1], "Nach Updates suchen" },
    { englishKeys[2], "Automatisch, einmal am Tag" },
    { englishKeys[3], "Fragt GitHub nach der neuesten Version. An uns wird nichts gesendet." },
    { englishKeys[4], "Die Anfrage geht an " QUEN_FEED_WEB_HOST "; es sieht Ihre IP-Adresse sowie Namen und Version dieses Produkts. Nichts erreicht den Hersteller, und die Versionen werden hier auf Ihrem Rechner verglichen." },
    { englishKeys[5], "Fragt {site} nach der neuesten Version." },
    { englishKeys[6], "Die Anfrage geht an {site}, die Website des Herstellers; sie sieht Ihre IP-Adresse sowie Namen und Version dieses Produkts. Sonst wird nichts gesendet, und die Versionen werden hier auf Ihrem Rechner verglichen." },
    { englishKeys[7], "Gefällt Ihnen die App?" },
    { englishKeys[8], "Schließen" },
    { englishKeys[9], "Build-Stempel kopieren" },
    { englishKeys[10], "kopiert" },
    { englishKeys[11], "Suche nach Updates" },
    { englishKeys[12], "Prüfung fehlgeschlagen (offline?)" },
    { englishKeys[13], "Aktuell" },
    { englishKeys[14], "Update verfügbar: v{version}, herunterladen" },
    { englishKeys[15], "Neueste Version: v{version}, herunterladen" },
    { englishKeys[16], "Herunterladen" },
};

// Formal address ("вашу", "Натисніть"). The apostrophe in "комп'ютері" is the plain ASCII one,
// which needs no escape inside a string literal.
constexpr Row ukRows[] = {
    { englishKeys[0], "{product} {version} ({format}). Натисніть, щоб перевірити оновлення" },
    { englishKeys[1], "Перевірити оновлення" },
    { englishKeys[2], "Автоматично, раз на день" },
    { englishKeys[3], "Запитує GitHub про останній випуск. Нам нічого не надсилається." },
    { englishKeys[4], "Запит іде до " QUEN_FEED_WEB_HOST ", який бачить вашу IP-адресу, назву та версію цього продукту. До виробника нічого не потрапляє, а версії порівнюються тут, на вашому комп'ютері." },
    { englishKeys[5], "Запитує {site} про останній випуск." },
    { englishKeys[6], "Запит іде до {site}, сайту виробника, який бачить вашу IP-адресу, назву та версію цього продукту. Більше нічого не надсилається, а версії порівнюються тут, на вашому комп'ютері." },
    { englishKeys[7], "Подобається застосунок?" },
    { englishKeys[8], "Закрити" },
    { englishKeys[9], "Копіювати позначку збірки" },
    { englishKeys[10], "скопійовано" },
    { englishKeys[11], "Перевірка оновлень" },
    { englishKeys[12], "Не вдалося перевірити (немає мережі?)" },
    { englishKeys[13], "Остання версія" },
    { englishKeys[14], "Є оновлення: v{version}, завантажити" },
    { englishKeys[15], "Останній випуск: v{version}, завантажити" },
    { englishKeys[16], "Завантажити" },
};

// Formal address. A value for {site} goes in exactly as given, without a case ending, so the words
// around it must read well with an undeclined name.
constexpr Row ruRows[] = {
    { englishKeys[0], "{product} {version} ({format}). Нажмите, чтобы открыть обновления" },
    { englishKeys[1], "Проверить обновления" },
    { englishKeys[2], "Автоматически, раз в день" },
    { englishKeys[3], "Запрашивает у GitHub последний выпуск. Нам ничего не отправляется." },
    { englishKeys[4], "Запрос уходит на " QUEN_FEED_WEB_HOST ", который видит ваш IP-адрес, название и версию этого продукта. До производителя ничего не доходит, а версии сравниваются здесь, на вашем компьютере." },
    { englishKeys[5], "Запрашивает у {site} последний выпуск." },
    { englishKeys[6], "Запрос уходит на {site}, сайт производителя, который видит ваш IP-адрес, название и версию этого продукта. Больше ничего не отправляется, а версии сравниваются здесь, на вашем компьютере." },
    { englishKeys[7], "Нравится приложение?" },
    { englishKeys[8], "Закрыть" },
    { englishKeys[9], "Копировать метку сборки" },
    { englishKeys[10], "скопировано" },
    { englishKeys[11], "Проверка обновлений" },
    { englishKeys[12], "Не удалось проверить (нет сети?)" },
    { englishKeys[13], "Последняя версия" },
    { englishKeys[14], "Есть обновление: v{version}, скачать" },
    { englishKeys[15], "Последний выпуск: v{version}, скачать" },
    { englishKeys[16], "Скачать" },
};

// Formal address ("vaši", "vám"). "GitHubu" is declined because it is fixed text, while {site}
// can't be, its value being known only at run time.
constexpr Row csRows[] = {
    { englishKeys[0], "{product} {version} ({format}). Klikněte pro aktualizace" },
    { englishKeys[1], "Zkontrolovat aktualizace" },
    { englishKeys[2], "Automaticky, jednou denně" },
    { englishKeys[3], "Zeptá se GitHubu na nejnovější vydání. Nám se nic neposílá." },
    { englishKeys[4], "Požadavek jde na " QUEN_FEED_WEB_HOST ", který vidí vaši IP adresu a název a verzi tohoto produktu. K výrobci se nic nedostane a verze se porovnávají zde na vašem počítači." },
    { englishKeys[5], "Zeptá se {site} na nejnovější vydání." },
    { englishKeys[6], "Požadavek jde na {site}, web výrobce, který vidí vaši IP adresu a název a verzi tohoto produktu. Nic jiného se neposílá a verze se porovnávají zde na vašem počítači." },
    { englishKeys[7], "Líbí se vám aplikace?" },
    { englishKeys[8], "Zavřít" },
    { englishKeys[9], "Kopírovat razítko sestavení" },
    { englishKeys[10], "zkopírováno" },
    { englishKeys[11], "Hledání aktualizací" },
    { englishKeys[12], "Nelze zkontrolovat (offline?)" },
    { englishKeys[13], "Aktuální" },
    { englishKeys[14], "Dostupná aktualizace: v{version}, stáhnout" },
    { englishKeys[15], "Nejnovější vydání: v{version}, stáhnout" },
    { englishKeys[16], "Stáhnout" },
};

// Informal address ("tu", "Haz clic"). Questions need the opening mark as well, also inside the
// brackets of row 12.
constexpr Row esRows[] = {
    { englishKeys[0], "{product} {version} ({format}). Haz clic para ver actualizaciones" },
    { englishKeys[1], "Buscar actualizaciones" },
    { englishKeys[2], "Automáticamente, una vez al día" },
    { englishKeys[3], "Pregunta a GitHub por la última versión. No se nos envía nada." },
    { englishKeys[4], "La solicitud va a " QUEN_FEED_WEB_HOST ", que ve tu dirección IP y el nombre y la versión de este producto. Nada llega al fabricante, y las versiones se comparan aquí, en tu equipo." },
    { englishKeys[5], "Pregunta a {site} por la última versión." },
    { englishKeys[6], "La solicitud va a {site}, el sitio del fabricante, que ve tu dirección IP y el nombre y la versión de este producto. No se envía nada más, y las versiones se comparan aquí, en tu equipo." },
    { englishKeys[7], "¿Te gusta la app?" },
    { englishKeys[8], "Cerrar" },
    { englishKeys[9], "Copiar sello de compilación" },
    { englishKeys[10], "copiado" },
    { englishKeys[11], "Buscando actualizaciones" },
    { englishKeys[12], "No se pudo comprobar (¿sin conexión?)" },
    { englishKeys[13], "Actualizado" },
    { englishKeys[14], "Actualización disponible: v{version}, descargar" },
    { englishKeys[15], "Última versión: v{version}, descargar" },
    { englishKeys[16], "Descargar" },
};

// Formal address. French sets a space before "?" and ":", and that space belongs to the
// translation, as in rows 7, 12 and 14; code that shows the text adds no punctuation of its own
// here.
constexpr Row frRows[] = {
    { englishKeys[0], "{product} {version} ({format}). Cliquez pour les mises à jour" },
    { englishKeys[1], "Rechercher des mises à jour" },
    { englishKeys[2], "Automatiquement, une fois par jour" },
    { englishKeys[3], "Demande la dernière version à GitHub. Rien ne nous est envoyé." },
    { englishKeys[4], "La requête va à " QUEN_FEED_WEB_HOST ", qui voit votre adresse IP ainsi que le nom et la version de ce produit. Rien ne parvient à l'éditeur, et les versions sont comparées ici, sur votre machine." },
    { englishKeys[5], "Demande la dernière version à {site}." },
    { englishKeys[6], "La requête va à {site}, le site de l'éditeur, qui voit votre adresse IP ainsi que le nom et la version de ce produit. Rien d'autre n'est envoyé, et les versions sont comparées ici, sur votre machine." },
    { englishKeys[7], "Vous aimez l'application ?" },
    { englishKeys[8], "Fermer" },
    { englishKeys[9], "Copier le tampon de compilation" },
    { englishKeys[10], "copié" },
    { englishKeys[11], "Recherche de mises à jour" },
    { englishKeys[12], "Vérification impossible (hors ligne ?)" },
    { englishKeys[13], "À jour" },
    { englishKeys[14], "Mise à jour disponible : v{version}, télécharger" },
    { englishKeys[15], "Dernière version : v{version}, télécharger" },
    { englishKeys[16], "Télécharger" },
};

// Informal address ("tuo", "Ti piace"). Regional locales share the table, since only the language
// part is looked up: "it_CH" and "it_IT" both end here.
constexpr Row itRows[] = {
    { englishKeys[0], "{product} {version} ({format}). Clicca per gli aggiornamenti" },
    { englishKeys[1], "Controlla aggiornamenti" },
    { englishKeys[2], "Automaticamente, una volta al giorno" },
    { englishKeys[3], "Chiede a GitHub l'ultima versione. Non ci viene inviato nulla." },
    { englishKeys[4], "La richiesta va a " QUEN_FEED_WEB_HOST ", che vede il tuo indirizzo IP e il nome e la versione di questo prodotto. Nulla arriva al produttore, e le versioni vengono confrontate qui, sul tuo computer." },
    { englishKeys[5], "Chiede a {site} l'ultima versione." },
    { englishKeys[6], "La richiesta va a {site}, il sito del produttore, che vede il tuo indirizzo IP e il nome e la versione di questo prodotto. Nient'altro viene inviato, e le versioni vengono confrontate qui, sul tuo computer." },
    { englishKeys[7], "Ti piace l'app?" },
    { englishKeys[8], "Chiudi" },
    { englishKeys[9], "Copia timbro di build" },
    { englishKeys[10], "copiato" },
    { englishKeys[11], "Controllo aggiornamenti" },
    { englishKeys[12], "Impossibile controllare (offline?)" },
    { englishKeys[13], "Aggiornato" },
    { englishKeys[14], "Aggiornamento disponibile: v{version}, scarica" },
    { englishKeys[15], "Ultima versione: v{version}, scarica" },
    { englishKeys[16], "Scarica" },
};

// Informal address, with the pronouns capitalised as in a letter ("Twój", "Ci"); a new row should
// keep to both.
constexpr Row plRows[] = {
    { englishKeys[0], "{product} {version} ({format}). Kliknij, aby sprawdzić aktualizacje" },
    { englishKeys[1], "Sprawdź aktualizacje" },
    { englishKeys[2], "Automatycznie, raz dziennie" },
    { englishKeys[3], "Pyta GitHub o najnowsze wydanie. Nic nie jest wysyłane do nas." },
    { englishKeys[4], "Zapytanie trafia do " QUEN_FEED_WEB_HOST ", który widzi Twój adres IP oraz nazwę i wersję tego produktu. Nic nie trafia do producenta, a wersje są porównywane tutaj, na Twoim komputerze." },
    { englishKeys[5], "Pyta {site} o najnowsze wydanie." },
    { englishKeys[6], "Zapytanie trafia do {site}, witryny producenta, która widzi Twój adres IP oraz nazwę i wersję tego produktu. Nic więcej nie jest wysyłane, a wersje są porównywane tutaj, na Twoim komputerze." },
    { englishKeys[7], "Podoba Ci się aplikacja?" },
    { englishKeys[8], "Zamknij" },
    { englishKeys[9], "Kopiuj znacznik kompilacji" },
    { englishKeys[10], "skopiowano" },
    { englishKeys[11], "Sprawdzanie aktualizacji" },
    { englishKeys[12], "Nie udało się sprawdzić (offline?)" },
    { englishKeys[13], "Aktualna" },
    { englishKeys[14], "Dostępna aktualizacja: v{version}, pobierz" },
    { englishKeys[15], "Najnowsze wydanie: v{version}, pobierz" },
    { englishKeys[16], "Pobierz" },
};

// European Portuguese wording ("A verificar", "transferir"). As the region is cut off before the
// lookup, "pt_BR" gets these texts too.
constexpr Row ptRows[] = {
    { englishKeys[0], "{product} {version} ({format}). Clique para ver atualizações" },
    { englishKeys[1], "Verificar atualizações" },
    { englishKeys[2], "Automaticamente, uma vez por dia" },
    { englishKeys[3], "Pergunta ao GitHub pela versão mais recente. Nada é enviado para nós." },
    { englishKeys[4], "O pedido vai para " QUEN_FEED_WEB_HOST ", que vê o seu endereço IP e o nome e a versão deste produto. Nada chega ao fabricante, e as versões são comparadas aqui, no seu computador." },
    { englishKeys[5], "Pergunta a {site} pela versão mais recente." },
    { englishKeys[6], "O pedido vai para {site}, o site do fabricante, que vê o seu endereço IP e o nome e a versão deste produto. Nada mais é enviado, e as versões são comparadas aqui, no seu computador." },
    { englishKeys[7], "Gosta da app?" },
    { englishKeys[8], "Fechar" },
    { englishKeys[9], "Copiar carimbo da compilação" },
    { englishKeys[10], "copiado" },
    { englishKeys[11], "A verificar atualizações" },
    { englishKeys[12], "Não foi possível verificar (offline?)" },
    { englishKeys[13], "Atualizado" },
    { englishKeys[14], "Atualização disponível: v{version}, transferir" },
    { englishKeys[15], "Versão mais recente: v{version}, transferir" },
    { englishKeys[16], "Transferir" },
};

// Informal address ("ta", "Îți"). Row 9 speaks of the version's mark rather than of a build stamp:
// a translation need not be literal, only stand beside the right key.
constexpr Row roRows[] = {
    { englishKeys[0], "{product} {version} ({format}). Clic pentru actualizări" },
    { englishKeys[1], "Caută actualizări" },
    { englishKeys[2], "Automat, o dată pe zi" },
    { englishKeys[3], "Întreabă GitHub care este cea mai nouă versiune. Nu ni se trimite nimic." },
    { englishKeys[4], "Cererea merge la " QUEN_FEED_WEB_HOST ", care vede adresa ta IP și numele și versiunea acestui produs. Nimic nu ajunge la producător, iar versiunile sunt comparate aici, pe calculatorul tău." },
    { englishKeys[5], "Întreabă {site} care este cea mai nouă versiune." },
    { englishKeys[6], "Cererea merge la {site}, site-ul producătorului, care vede adresa ta IP și numele și versiunea acestui produs. Nu se trimite nimic altceva, iar versiunile sunt comparate aici, pe calculatorul tău." },
    { englishKeys[7], "Îți place aplicația?" },
    { englishKeys[8], "Închide" },
    { englishKeys[9], "Copiază marcajul versiunii" },
    { englishKeys[10], "copiat" },
    { englishKeys[11], "Se caută actualizări" },
    { englishKeys[12], "Verificarea a eșuat (offline?)" },
    { englishKeys[13], "La zi" },
    { englishKeys[14], "Actualizare disponibilă: v{version}, descarcă" },
    { englishKeys[15], "Cea mai nouă versiune: v{version}, descarcă" },
    { englishKeys[16], "Descarcă" },
};

// Word order differs most here: in row 5 {site} follows its object, and the word "adresine" after
// it carries the case ending, so any site name fits without a suffix. Row 4 does the same for the
// host.
constexpr Row trRows[] = {
    { englishKeys[0], "{product} {version} ({format}). Güncellemeler için tıkla" },
    { englishKeys[1], "Güncellemeleri denetle" },
    { englishKeys[2], "Otomatik olarak, günde bir kez" },
    { englishKeys[3], "En son sürümü GitHub'a sorar. Bize hiçbir şey gönderilmez." },
    { englishKeys[4], "İstek " QUEN_FEED_WEB_HOST " adresine gider; bu adres IP adresinizi ve bu ürünün adını ve sürümünü görür. Üreticiye hiçbir şey ulaşmaz ve sürümler burada, bilgisayarınızda karşılaştırılır." },
    { englishKeys[5], "En son sürümü {site} adresine sorar." },
    { englishKeys[6], "İstek, üreticinin sitesi olan {site} adresine gider; bu site IP adresinizi ve bu ürünün adını ve sürümünü görür. Başka hiçbir şey gönderilmez ve sürümler burada, bilgisayarınızda karşılaştırılır." },
    { englishKeys[7], "Uygulamayı beğendiniz mi?" },
    { englishKeys[8], "Kapat" },
    { englishKeys[9], "Derleme damgasını kopyala" },
    { englishKeys[10], "kopyalandı" },
    { englishKeys[11], "Güncellemeler denetleniyor" },
    { englishKeys[12], "Denetlenemedi (çevrimdışı mı?)" },
    { englishKeys[13], "Güncel" },
    { englishKeys[14], "Güncelleme var: v{version}, indir" },
    { englishKeys[15], "Son sürüm: v{version}, indir" },
    { englishKeys[16], "İndir" },
};

// The row count is deduced from the array, so adding or removing a row needs no number changed
// elsewhere. The result holds only pointers, which is why the rows must be arrays that live as
// long as the program.
template <std::size_t N>
constexpr LanguageTable table (const char* code, const Row (&rows)[N])
{
    return { code, rows, N };
}

// In the order the lookup tests them.
const std::array<LanguageTable, 12> tables { {
    { "en", nullptr, 0 },
    table ("de", deRows), table ("uk", ukRows), table ("ru", ruRows), table ("cs", csRows), table ("es", esRows),
    table ("fr", frRows), table ("it", itRows), table ("pl", plRows), table ("pt", ptRows), table ("ro", roRows),
    table ("tr", trRows),
} };

// This mutex is not recursive. The locale functions run while it is held, so they must not ask for
// the current language themselves, or the thread would block on its own lock.
std::mutex languageLock;
juce::String language;   // guarded by languageLock; empty until first read

juce::String fromUtf8 (const char* text, std::size_t length)
{
    return juce::String::fromUTF8 (text, static_cast<int> (length));
}
} // namespace

// Hands out the key array itself, in table order, and writes its length to count; the caller must
// not free it.
const char* const* translationKeys (std::size_t& count)
{
    count = std::size (englishKeys);
    return englishKeys;
}

// Takes an exact lower-case code: "DE", "deu" and a null pointer all give null. The length test
// also guarantees that the two compared bytes exist, so the code needs no terminator. The pointer
// returned leads into the static array and stays valid for the whole run.
const LanguageTable* tableForLanguage (const char* code, std::size_t length)
{
    if (code == nullptr || length != 2)
        return nullptr;
    for (const auto& t : tables)
        if (std::memcmp (t.code, code, 2) == 0)
            return &t;
    return nullptr;
}

// "de-AT" and "de_DE" both give "de", and " PT_br " gives "pt". An unsupported language such as
// "zh", or empty text, gives "en", so the result is never empty and always has a table.
juce::String normaliseLocale (const juce::String& locale)
{
    const auto code = locale.trim().upToFirstOccurrenceOf ("-", false, false).upToFirstOccurrenceOf ("_", false, false)
                          .toLowerCase();
    if (tableForLanguage (code.toRawUTF8(), code.getNumBytesAsUTF8()) != nullptr)
        return code;
    return "en";
}

juce::String environmentLocale()
{
    juce::String found;
    // LANGUAGE may hold a list in order of preference; only its first entry counts, so "de:fr"
    // gives "de". A list whose first entry is empty counts as not set.
    if (const char* list = std::getenv ("LANGUAGE"))
        found = juce::String::fromUTF8 (list).upToFirstOccurrenceOf (":", false, false).trim();
    for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" })
    {
        // Tested before each read, so the first non-empty value wins and a variable that is set
        // but empty is passed over.
        if (found.isNotEmpty())
            break;
        if (const char* value = std::getenv (name))
            found = juce::String::fromUTF8 (value).trim();
    }
    // Encoding and modifier go before the comparison: "de_DE.UTF-8" becomes "de_DE", and "C.UTF-8"
    // becomes "C", which the next test turns into English. With no variable set the result is
    // empty, and the caller's normalising makes that "en".
    found = found.upToFirstOccurrenceOf (".", false, false).upToFirstOccurrenceOf ("@", false, false);
    if (found == "C" || found == "POSIX")
        return "en";
    return found;
}

juce::String currentLanguage()
{
    const std::lock_guard<std::mutex> hold (languageLock);
    // Empty can serve as the mark for "not read yet" because normalising never returns it. The
    // environment is thus read once, and later changes to it go unnoticed until the cache is
    // cleared.
    if (language.isEmpty())
        language = normaliseLocale (environmentLocale());
    return language;
}

void reloadLanguageForTests()
{
    const std::lock_guard<std::mutex> hold (languageLock);
    // Only clears the cache; the environment is read at the next request for the language, so a
    // test must set its variables before that.
    language = {};
}

juce::String translate (const char* english)
{
    // Null is treated as empty text, which matches no key and comes back as an empty string.
    const char* text = english != nullptr ? english : "";
    const auto length = std::strlen (text);
    // The cached code is copied out and the lock released again before the search, so threads do
    // not hold each other up during the comparisons.
    const auto code = currentLanguage();
    // Compares contents, not addresses, so the caller may pass its own copy of a key. English has
    // a row count of 0: its null row pointer is never followed, and the text falls through to the
    // return below.
    if (const auto* t = tableForLanguage (code.toRawUTF8(), code.getNumBytesAsUTF8()))
        for (std::size_t i = 0; i < t->rowCount; ++i)
            if (std::strlen (t->rows[i].english) == length && std::memcmp (t->rows[i].english, text, length) == 0)
                return juce::String::fromUTF8 (t->rows[i].translation);
    return fromUtf8 (text, length);
}

juce::String formatPlaceholders (const juce::String& text, const Placeholder* pairs, std::size_t count)
{
    // Working on bytes is sound here because "{" and "}" are ASCII and never occur inside a longer
    // UTF-8 sequence. The pointer belongs to text, which outlives the loop.
    const char* bytes = text.toRawUTF8();
    const std::size_t length = text.getNumBytesAsUTF8();
    juce::MemoryOutputStream out;
    for (std::size_t i = 0; i < length;)
    {
        if (bytes[i] == '{')
        {
            // A "{" as the last byte gives a search length of 0 and so no match; like any unclosed
            // brace it is copied as plain text.
            const void* close = std::memchr (bytes + i + 1, '}', length - i - 1);
            if (close != nullptr)
            {
                const auto end = static_cast<std::size_t> (static_cast<const char*> (close) - bytes);
                // In "v{version}" the braces are at 1 and 9, so the name has 9 - 1 - 1 = 7 bytes.
                const std::size_t nameLength = end - i - 1;
                const Placeholder* match = nullptr;
                // The loop runs on after a match, so of two pairs with the same name the later one
                // wins. Pairs with a null name are skipped, and with a count of 0 the array is not
                // touched.
                for (std::size_t k = 0; k < count; ++k)
                    if (pairs[k].name != nullptr && pairs[k].length == nameLength
                        && std::memcmp (pairs[k].name, bytes + i + 1, nameLength) == 0)
                        match = &pairs[k];
                if (match != nullptr)
                {
                    out << match->value;
                    // Continues behind the closing brace in the source text. The inserted value is
                    // not scanned again, so a value that contains "{site}" appears literally.
                    i = end + 1;
                    continue;
                }
            }
        }
        // Without a match only this one byte is copied, not the whole bracketed part, so a later
        // brace gets its own chance: in "{a{site}" the first name read is "a{site", which is
        // unknown, and {site} is still replaced.
        out.writeByte (bytes[i]);
        ++i;
    }
    return out.toUTF8();
}
} // namespace kestrune::appkit
