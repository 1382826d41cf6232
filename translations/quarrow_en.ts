<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>TForm1</name>
    <message>
        <source>часть имени</source>
        <translation>part of name</translation>
    </message>
    <message>
        <source>расширение</source>
        <translation>extension</translation>
    </message>
    <message>
        <source>каталог</source>
        <translation>folder</translation>
    </message>
    <message>
        <source>с подкаталогами</source>
        <translation>with subfolders</translation>
    </message>
    <message>
        <source>всегда наверху</source>
        <translation>always on top</translation>
    </message>
    <message>
        <source>найденное</source>
        <translation>found</translation>
    </message>
    <message>
        <source>выбрать каталог</source>
        <translation>choose folder</translation>
    </message>
    <message>
        <source>Выбрать каталог (%1)</source>
        <translation>Choose a folder (%1)</translation>
    </message>
    <message>
        <source>ход поиска</source>
        <translation>search progress</translation>
    </message>
</context>
<context>
    <name>TForm2</name>
    <message>
        <source>Выбор директории...</source>
        <translation>Choose folder...</translation>
    </message>
    <message>
        <source>каталоги</source>
        <translation>folders</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>Ok</translation>
    </message>
</context>
<context>
    <name>quarrow::DesktopOpener</name>
    <message>
        <source>диск, на котором оно лежит, не отвечает</source>
        <translation>the disk it lies on does not answer</translation>
    </message>
    <message>
        <source>не удалось узнать, папка ли это</source>
        <translation>could not tell whether it is a folder</translation>
    </message>
    <message>
        <source>программа, которая открывает файлы, завершилась аварийно</source>
        <translation>the program that opens files crashed</translation>
    </message>
    <message>
        <source>%1 завершился аварийно</source>
        <translation>%1 crashed</translation>
    </message>
    <message>
        <source>рабочий стол не принял запрос</source>
        <translation>the desktop did not accept the request</translation>
    </message>
    <message>
        <source>его больше нет</source>
        <translation>it is no longer there</translation>
    </message>
    <message>
        <source>нет приложения, которое его открывает</source>
        <translation>no application opens this kind of file</translation>
    </message>
    <message>
        <source>приложение, которое его открывает, не запустилось или сообщило об ошибке</source>
        <translation>the application for it failed to start or reported an error</translation>
    </message>
    <message>
        <source>программа, которая открывает файлы, сообщила об ошибке</source>
        <translation>the program that opens files reported an error</translation>
    </message>
    <message>
        <source>%1 завершился с кодом %2</source>
        <translation>%1 exited with code %2</translation>
    </message>
    <message>
        <source>нет другого приложения для папок</source>
        <translation>there is no other application for folders</translation>
    </message>
    <message>
        <source>не удалось запустить %1</source>
        <translation>could not start %1</translation>
    </message>
    <message>
        <source>программа, которая открывает файлы, не установлена или не запускается</source>
        <translation>the program that opens files is not installed or does not start</translation>
    </message>
</context>
<context>
    <name>quarrow::FolderTreeModel</name>
    <message>
        <source>читается…</source>
        <translation>reading…</translation>
    </message>
    <message>
        <source>%1 (не отвечает)</source>
        <translation>%1 (not answering)</translation>
    </message>
</context>
<context>
    <name>quarrow::HitActions</name>
    <message>
        <source>Не удалось открыть «%1»: %2</source>
        <translation>Could not open “%1”: %2</translation>
    </message>
    <message>
        <source>Не удалось открыть папку с «%1»: %2</source>
        <translation>Could not open the folder of “%1”: %2</translation>
    </message>
</context>
<context>
    <name>quarrow::ListNotes</name>
    <message>
        <source>Список устарел: расширение, каталог или «%1» изменились после поиска. Чтобы искать заново, измените «%2».</source>
        <translation>Out of date: the extension, the folder or “%1” changed after this search. To search again, change “%2”.</translation>
    </message>
    <message>
        <source>Ничего не найдено: «%1» — вершина дерева каталогов, а не каталог. Выберите каталог под ней.</source>
        <translation>Nothing found: “%1” is the top of the folder tree, not a folder. Choose a folder below it.</translation>
    </message>
    <message>
        <source>Ничего не найдено: такого каталога нет.</source>
        <translation>Nothing found: there is no such folder.</translation>
    </message>
    <message>
        <source>Ничего не найдено: это не каталог.</source>
        <translation>Nothing found: this is not a folder.</translation>
    </message>
    <message>
        <source>Ничего не найдено: каталог не удаётся прочитать.</source>
        <translation>Nothing found: the folder cannot be read.</translation>
    </message>
    <message>
        <source>Ничего не найдено: каталог не отвечает.</source>
        <translation>Nothing found: the folder does not answer.</translation>
    </message>
    <message>
        <source>Ничего не найдено.</source>
        <translation>Nothing found.</translation>
    </message>
</context>
<context>
    <name>quarrow::Places</name>
    <message>
        <source>Компьютер</source>
        <translation>Computer</translation>
    </message>
</context>
<context>
    <name>quarrow::ResultsView</name>
    <message>
        <source>Открыть</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Открыть папку</source>
        <translation>Open folder</translation>
    </message>
    <message>
        <source>Копировать путь</source>
        <translation>Copy path</translation>
    </message>
    <message>
        <source>найдено: %1</source>
        <translation>found: %1</translation>
    </message>
</context>
<context>
    <name>quarrow::Settings</name>
    <message>
        <source>Не удалось записать в %1: программа, которая держит его блокировку (процесс %2), больше не отвечает: её завершили, но она зависла, видимо, на диске, который не отвечает</source>
        <translation>Unable to write to %1: the program holding its lock (process %2) no longer answers: it was ended but is stuck, likely on a disk that does not answer</translation>
    </message>
</context>
</TS>
